/* A user-action library for the loader's tests, built four times: its entry
 * point answers 1 (TW_UA_ONE), answers 0 (TW_UA_ZERO), leaves an error
 * (TW_UA_RAISE), or is missing (TW_UA_NONE). */
#include "twk_user_action.h"

#if !defined(TW_UA_NONE)

static OopType echo(OopType value) {
  return value;
}

TWK_EXPORT int TwkUserActionLibMain(void *library) {
  (void)library;
#if defined(TW_UA_ONE)
  return TwkDeclareAction("uaLibEcho", (TwkUserActionFn)echo, 1, 0, 1);
#elif defined(TW_UA_ZERO)
  TwkDeclareAction("uaLibZero", (TwkUserActionFn)echo, 1, 0, 1);
  return 0;
#elif defined(TW_UA_RAISE)
  /* Nine arguments: 2262, left in the error record. */
  TwkDeclareAction("uaLibRaise", (TwkUserActionFn)echo, 9, 0, 1);
  return 1;
#endif
}

#else

TWK_EXPORT int twUaLibWithoutEntry(void) {
  return 7;
}

#endif
