/* A PKCS#11 module whose slots are card readers without a card: SoftHSM2 always has a token in
 * every slot, so the "no token in any slot" case needs this. The number of empty readers comes
 * from VELMORA_EMPTY_READERS (default 2) at each slot listing; 0 gives a module with no slot.
 * Only the calls that listing slots and opening a session make are answered. */
#include <p11-kit/pkcs11.h>
#include <stdlib.h>
#include <string.h>

/* The environment variable decides how many slots exist, and both the slot listing and the slot ID
   check read it anew through this function, so a change between calls takes effect at once. An
   unset or empty value gives 2; text that does not start with a number gives 0, because strtoul
   finds no digits. */
static unsigned long reader_count(void) {
  const char* v = getenv("VELMORA_EMPTY_READERS");
  return v && *v ? strtoul(v, NULL, 10) : 2;
}

/* PKCS#11 text fields have a fixed width, are padded with blanks and carry no terminating NUL.
   Longer text is cut at the field's size. */
static void blank_fill(unsigned char* field, size_t size, const char* text) {
  memset(field, ' ', size);
  memcpy(field, text, strlen(text) < size ? strlen(text) : size);
}

static CK_RV initialize(void* args) {
  (void)args;
  return CKR_OK;
}

static CK_RV finalize(void* reserved) {
  (void)reserved;
  return CKR_OK;
}

static CK_RV get_info(CK_INFO* info) {
  memset(info, 0, sizeof *info);
  info->cryptokiVersion.major = 2;
  info->cryptokiVersion.minor = 40;
  blank_fill(info->manufacturerID, sizeof info->manufacturerID, "Velmora tests");
  blank_fill(info->libraryDescription, sizeof info->libraryDescription, "empty readers");
  return CKR_OK;
}

static CK_RV get_slot_list(CK_BBOOL token_present, CK_SLOT_ID* list, CK_ULONG* count) {
  /* No reader holds a card, so a caller asking only for slots with a token gets a count of 0. */
  const CK_ULONG n = token_present ? 0 : reader_count();
  if (list == NULL) {
    *count = n;
    return CKR_OK;
  }
  /* When the array is too small, the needed count is reported and the array stays untouched, so
     the caller can retry. */
  if (*count < n) {
    *count = n;
    return CKR_BUFFER_TOO_SMALL;
  }
  /* The IDs start at 10 and must match the range in known_slot: two readers get 10 and 11, and 12
     is refused. */
  for (CK_ULONG i = 0; i < n; ++i) list[i] = 10 + i;
  *count = n;
  return CKR_OK;
}

static int known_slot(CK_SLOT_ID slot) { return slot >= 10 && slot < 10 + reader_count(); }

static CK_RV get_slot_info(CK_SLOT_ID slot, CK_SLOT_INFO* info) {
  if (!known_slot(slot)) return CKR_SLOT_ID_INVALID;
  memset(info, 0, sizeof *info);
  blank_fill(info->slotDescription, sizeof info->slotDescription, "Empty card reader");
  blank_fill(info->manufacturerID, sizeof info->manufacturerID, "Velmora tests");
  /* CKF_TOKEN_PRESENT is left out, which is what marks the reader as empty. */
  info->flags = CKF_REMOVABLE_DEVICE | CKF_HW_SLOT;
  return CKR_OK;
}

static CK_RV get_token_info(CK_SLOT_ID slot, CK_TOKEN_INFO* info) {
  (void)info;
  return known_slot(slot) ? CKR_TOKEN_NOT_PRESENT : CKR_SLOT_ID_INVALID;
}

static CK_RV get_mechanism_list(CK_SLOT_ID slot, CK_MECHANISM_TYPE* list, CK_ULONG* count) {
  (void)list;
  (void)count;
  return known_slot(slot) ? CKR_TOKEN_NOT_PRESENT : CKR_SLOT_ID_INVALID;
}

static CK_RV open_session(CK_SLOT_ID slot, CK_FLAGS flags, void* app, CK_NOTIFY notify,
                          CK_SESSION_HANDLE* session) {
  (void)flags;
  (void)app;
  (void)notify;
  (void)session;
  return known_slot(slot) ? CKR_TOKEN_NOT_PRESENT : CKR_SLOT_ID_INVALID;
}

static CK_RV close_session(CK_SESSION_HANDLE session) {
  (void)session;
  /* open_session never hands out a handle, so no handle can be valid here. */
  return CKR_SESSION_HANDLE_INVALID;
}

static CK_RV close_all_sessions(CK_SLOT_ID slot) {
  return known_slot(slot) ? CKR_OK : CKR_SLOT_ID_INVALID;
}

/* Members not named here are null, so a further call needs its own entry. */
static CK_FUNCTION_LIST functions = {
    .version = {2, 40},
    .C_Initialize = initialize,
    .C_Finalize = finalize,
    .C_GetInfo = get_info,
    .C_GetSlotList = get_slot_list,
    .C_GetSlotInfo = get_slot_info,
    .C_GetTokenInfo = get_token_info,
    .C_GetMechanismList = get_mechanism_list,
    .C_OpenSession = open_session,
    .C_CloseSession = close_session,
    .C_CloseAllSessions = close_all_sessions,
    .C_GetFunctionList = C_GetFunctionList,
};

/* The module's one external symbol, through which a loader reaches the static functions; the table
   stays owned by the module. */
CK_RV C_GetFunctionList(CK_FUNCTION_LIST** list) {
  if (list == NULL) return CKR_ARGUMENTS_BAD;
  *list = &functions;
  return CKR_OK;
}
