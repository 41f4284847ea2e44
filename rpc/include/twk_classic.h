/* The whole classic interface in one include: every header of libtwkrpc's
 * calls and records.  An application of the classic library includes this
 * one; the thread-safe library's calls are in twk_ts.h. */
#ifndef TWK_CLASSIC_H
#define TWK_CLASSIC_H

#include "twk_date_time.h"
#include "twk_encoded_ids.h"
#include "twk_err_jump.h"
#include "twk_error.h"
#include "twk_execute.h"
#include "twk_export.h"
#include "twk_host_services.h"
#include "twk_host_shared.h"
#include "twk_init.h"
#include "twk_login.h"
#include "twk_messages.h"
#include "twk_nb.h"
#include "twk_obj_rep.h"
#include "twk_object.h"
#include "twk_oop.h"
#include "twk_oop_map.h"
#include "twk_oop_type.h"
#include "twk_records.h"
#include "twk_server_list.h"
#include "twk_session.h"
#include "twk_settings.h"
#include "twk_symbols.h"
#include "twk_trav_buf.h"
#include "twk_traversal.h"
#include "twk_user_action.h"
#include "twk_utf8_text.h"
#include "twk_x509_login.h"

#endif
