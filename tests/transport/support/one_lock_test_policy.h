// The one-lock policy as a library would install it, for tests that build a
// transport without a library: errors are thrown as PlxException, and an
// error packet (a 2259 request too) ends the call with its record's number
// and message.
#ifndef TW_TESTS_ONE_LOCK_TEST_POLICY_H
#define TW_TESTS_ONE_LOCK_TEST_POLICY_H

#include "plx_session.h"

PlxPolicy *OneLockTestPolicy();

#endif
