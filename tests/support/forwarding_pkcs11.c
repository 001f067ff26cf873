/* A PKCS#11 module that forwards every call to another module (SoftHSM2 in the tests) and lets
 * a test see and shape what a real card would do, which SoftHSM2 cannot:
 *   VELMORA_FORWARD_MODULE  the module to forward to (required)
 *   VELMORA_FORWARD_LOG     a file that gets one line per C_Login: "login USER_TYPE PIN_LENGTH"
 *                           (the PIN itself is never written), so a test counts the tries
 *   VELMORA_FORWARD_FLAGS   token flags added to every C_GetTokenInfo answer (strtoul, base 0):
 *                           a blocked PIN, the final try, a PIN-pad reader
 *   VELMORA_FORWARD_PINPAD  the PIN "typed on the reader": a C_Login without PIN gets it
 * The variables are read at each call, so one loaded module serves several cases. */
#include <dlfcn.h>
#include <p11-kit/pkcs11.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static CK_FUNCTION_LIST* target;
static CK_FUNCTION_LIST forwarding;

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
  const char* pad = getenv("VELMORA_FORWARD_PINPAD");
  if (!pin && pad) return target->C_Login(session, user, (CK_UTF8CHAR*)pad, strlen(pad));
  return target->C_Login(session, user, pin, pin_length);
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
  }
  *list = &forwarding;
  return CKR_OK;
}
