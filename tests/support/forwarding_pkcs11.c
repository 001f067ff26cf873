/* A PKCS#11 module that forwards every call to another module (SoftHSM2 in the tests) and lets
 * a test see and shape what a real card would do, which SoftHSM2 cannot:
 *   VELMORA_FORWARD_MODULE  the module to forward to (required)
 *   VELMORA_FORWARD_LOG     a file that gets one line per C_Login: "login USER_TYPE PIN_LENGTH"
 *                           (the PIN itself is never written), so a test counts the tries
 *   VELMORA_FORWARD_FLAGS   token flags added to every C_GetTokenInfo answer (strtoul, base 0):
 *                           a blocked PIN, the final try, a PIN-pad reader
 *   VELMORA_FORWARD_PINPAD  the PIN "typed on the reader": a C_Login without PIN gets it
 * The variables are read at each call, so one loaded module serves several cases.
 * A test in the same process can also hold the next C_Sign or C_Login inside the module
 * (velmora_forward_hold), wait until one is held there, and let it go, to see what other threads
 * can do meanwhile: a PIN pad or a middleware window keeps a real card there for minutes. */
#include <dlfcn.h>
#include <p11-kit/pkcs11.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static CK_FUNCTION_LIST* target;
static CK_FUNCTION_LIST forwarding;

static void hold_here(int call);

static void log_login(CK_USER_TYPE user, CK_ULONG pin_length) {
  const char* path = getenv("VELMORA_FORWARD_LOG");
  if (!path || !*path) return;
  FILE* f = fopen(path, "a");
  if (!f) return;
  fprintf(f, "login %lu %lu\n", (unsigned long)user, (unsigned long)pin_length);
  fclose(f);
}

static CK_FLAGS extra_flags(void) {
  const char* v = getenv("VELMORA_FORWARD_FLAGS");
  return v && *v ? (CK_FLAGS)strtoul(v, NULL, 0) : 0;
}

static CK_RV forward_get_token_info(CK_SLOT_ID slot, CK_TOKEN_INFO* info) {
  const CK_RV rv = target->C_GetTokenInfo(slot, info);
  if (rv == CKR_OK) info->flags |= extra_flags();
  return rv;
}

static CK_RV forward_login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR* pin,
                           CK_ULONG pin_length) {
  log_login(user, pin ? pin_length : 0);
  hold_here(2);
  const char* pad = getenv("VELMORA_FORWARD_PINPAD");
  if (!pin && pad) return target->C_Login(session, user, (CK_UTF8CHAR*)pad, strlen(pad));
  return target->C_Login(session, user, pin, pin_length);
}

static pthread_mutex_t hold_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t hold_changed = PTHREAD_COND_INITIALIZER;
static int hold_calls; /* 1: C_Sign, 2: C_Login */
static int held;

void velmora_forward_hold(int calls);
void velmora_forward_wait_until_held(void);

/* While set, the next call of those kinds waits inside the module until it is cleared. */
void velmora_forward_hold(int calls) {
  pthread_mutex_lock(&hold_mutex);
  hold_calls = calls;
  pthread_cond_broadcast(&hold_changed);
  pthread_mutex_unlock(&hold_mutex);
}

void velmora_forward_wait_until_held(void) {
  pthread_mutex_lock(&hold_mutex);
  while (!held) pthread_cond_wait(&hold_changed, &hold_mutex);
  pthread_mutex_unlock(&hold_mutex);
}

static void hold_here(int call) {
  pthread_mutex_lock(&hold_mutex);
  if (hold_calls & call) {
    held = 1;
    pthread_cond_broadcast(&hold_changed);
    while (hold_calls & call) pthread_cond_wait(&hold_changed, &hold_mutex);
    held = 0;
  }
  pthread_mutex_unlock(&hold_mutex);
}

static CK_RV forward_sign(CK_SESSION_HANDLE session, CK_BYTE* data, CK_ULONG data_length,
                          CK_BYTE* signature, CK_ULONG* signature_length) {
  hold_here(1);
  return target->C_Sign(session, data, data_length, signature, signature_length);
}

CK_RV C_GetFunctionList(CK_FUNCTION_LIST** list);

CK_RV C_GetFunctionList(CK_FUNCTION_LIST** list) {
  if (!list) return CKR_ARGUMENTS_BAD;
  if (!target) {
    const char* path = getenv("VELMORA_FORWARD_MODULE");
    void* lib = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : NULL;
    CK_C_GetFunctionList get = lib ? (CK_C_GetFunctionList)dlsym(lib, "C_GetFunctionList") : NULL;
    if (!get || get(&target) != CKR_OK || !target) return CKR_GENERAL_ERROR;
    forwarding = *target;
    forwarding.C_GetFunctionList = C_GetFunctionList;
    forwarding.C_GetTokenInfo = forward_get_token_info;
    forwarding.C_Login = forward_login;
    forwarding.C_Sign = forward_sign;
  }
  *list = &forwarding;
  return CKR_OK;
}
