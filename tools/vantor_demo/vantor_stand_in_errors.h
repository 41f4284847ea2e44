// Error packets that the stand-in answers to chosen source texts.
#ifndef TW_VANTOR_STAND_IN_ERRORS_H
#define TW_VANTOR_STAND_IN_ERRORS_H

#include <string>

#include "peer_error_record.h"

bool VsErrorForSource(const std::string &source, peer::PeerErrorRecord *err);

#endif
