// Entry points of libtwkrpc that belong to no layer.
#include "twk_export.h"

TWK_EXTERN_C_BEGIN

// The session process's own entry shares this library's name table; a client
// library answers 0.
TWK_EXPORT int vellMain(int, char **) { return 0; }

TWK_EXTERN_C_END
