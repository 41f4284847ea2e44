// The stand-in peer's codec of the session byte stream, in one include.
#ifndef TW_PEER_CODEC_H
#define TW_PEER_CODEC_H

#include "peer_compress.h"
#include "peer_error_record.h"
#include "peer_obj_reports.h"
#include "peer_packet.h"
#include "peer_reader.h"
#include "peer_wire.h"
#include "peer_writer.h"

#endif
