// The error numbers that the client libraries raise themselves, for every
// layer, and after them the session process's numbers that clients test
// for.  Their texts are in the message table
// (err_msg_table.cpp); the numbers travel to applications and to the session
// process, so they never change.  Code elsewhere names a number only through
// this table (or an alias of it below), never by its digits.
#ifndef TW_ERR_NUM_H
#define TW_ERR_NUM_H

enum : int {
  TWK_ERR_FILE_OPEN = 2052,             // a file could not be opened (the call trace)
  TWK_ERR_ARG_RANGE = 2061,             // an argument outside the range its call allows
  TWK_ERR_NOT_EXPECTED_CLASS = 2094,    // an object of another class than the call needs
  TWK_ERR_OBJ_NOT_EXIST = 2101,         // an invalid special, or an object that does not exist
  TWK_ERR_NO_READ_AUTH = 2115,          // no authorization to read the object
  TWK_ERR_NOT_FLOAT = 2120,             // not a Float, SmallFloat or SmallDouble
  TWK_ERR_PARENT_SCOPE_SESSION = 2146,  // in a user action, a call on a session of a parent scope
  TWK_ERR_DATE_TIME_RANGE = 2161,       // a date beyond time_t, or milliseconds outside a day
  TWK_ERR_NOT_SMALLINT = 2162,          // a value a SmallInteger cannot hold
  TWK_ERR_NOT_INTEGER = 2163,           // not an Integer, or beyond the result type
  TWK_ERR_NOT_CHARACTER = 2164,         // not a Character, or beyond the result type
  TWK_ERR_COMPRESS = 2165,              // a body could not be compressed
  TWK_ERR_DECOMPRESS = 2166,            // a compressed body does not decompress to its size
  TWK_ERR_SWIZZLE = 2167,               // a traversal buffer cannot be byte-reversed
  TWK_ERR_OBJ_REP_SIZE = 2172,          // the session uses another object report size
  TWK_ERR_CALL_IN_PROGRESS = 2203,      // a call while a non-blocking call is in progress
  TWK_ERR_NO_MEMORY = 2208,             // host memory allocation failed
  TWK_ERR_JUMP_NOT_FOUND = 2209,        // an error jump that is not on the stack
  TWK_ERR_JUMP_STACK = 2210,            // the error-jump stack is full or empty
  TWK_ERR_NOT_BOOLEAN = 2211,           // neither OOP_TRUE nor OOP_FALSE
  TWK_ERR_OBJ_REP_NOT_FOUND = 2215,     // no report of the object in a traversal buffer
  TWK_ERR_TRAV_BUF_ILLEGAL = 2217,      // traversal buffer missing, below 2,048 bytes or unaligned
  TWK_ERR_ARG_NEGATIVE = 2219,          // a count or size below its least value
  TWK_ERR_ARRAY_SIZE = 2229,            // an array larger than its kind allows
  TWK_ERR_TRACE_FORCED = 2230,          // an error packet that asks for the packet trace
  TWK_ERR_PACKET_KIND = 2231,           // a packet of another kind than expected
  TWK_ERR_ARG_KIND = 2233,              // an argument of another kind than expected
  TWK_ERR_PACKET_SIZE = 2239,           // a size inconsistent with the one implied
  TWK_ERR_NOT_BYTE_CHARACTER = 2242,    // neither a Character nor a SmallInteger
  TWK_ERR_USER_ACTION = 2259,           // the session asks for a client user action
  TWK_ERR_ACTION_TOO_MANY_ARGS = 2262,  // a user action with more than 8 arguments
  TWK_ERR_ILLEGAL_IN_ACTION = 2264,     // a call that a user action may not make
  TWK_ERR_ACTION_ARG_COUNT = 2265,      // a user action called with another argument count
  TWK_ERR_SOURCE_TOO_SMALL = 2284,      // a source object smaller than the bytes asked for
  TWK_ERR_ARG_MISSING = 2291,           // a required pointer is null, or arguments disagree
  TWK_ERR_CTIME_RANGE = 2317,           // a negative time_t, or one beyond the years a record holds
  TWK_ERR_NO_SUCH_ACTION = 2358,        // a user action that is not installed
  TWK_ERR_NO_FILE_ENTRY = 2364,         // a client file that is not open
  TWK_ERR_TRAV_BUF_SIZE = 2411,         // a traversal buffer too small for the reply
  TWK_ERR_NOT_SUPPORTED = 2414,         // a call this session or server does not support
  TWK_ERR_ACTION_EXISTS = 2489,         // a user action of that name is installed already
  TWK_ERR_SOCKET = 2715,                // the event sockets of a session cannot be made
  TWK_ERR_ARGUMENT = 2718,              // an invalid argument (an empty file name)
  TWK_ERR_MALLOC_FAILURE = 4004,        // fatal: memory for the session ran out
  TWK_ERR_TLS_SHUTDOWN = 4016,          // leaving TLS during the login failed
  TWK_ERR_SESSION_CREATE = 4042,        // no session could be created (network resource)
  TWK_ERR_LOGIN_FAILED = 4051,          // the login was refused, or its arguments are invalid
  TWK_ERR_BAD_SESSION = 4100,           // an invalid session id
  TWK_ERR_BAD_REQUEST = 4102,           // a request the library does not know
  TWK_ERR_INTERNAL_FATAL = 4126,        // fatal internal error
  TWK_ERR_CONNECTION_LOST = 4137,       // the connection to the session failed
  TWK_ERR_LOGIN = 4147,                 // an error during the login
  TWK_ERR_WOULD_BLOCK = 4148,           // a non-blocking read found no complete reply
  TWK_ERR_WITHIN_ERROR = 5007,          // an error packet that cannot be read as a record
};

// Numbers that only the session process raises and that a client compares
// an error against; the libraries pass them through and never raise them.
// 2101 and 2115, which the libraries raise too, are in the table above.
enum : int {
  TWK_ERR_STACK_OVERFLOW = 2059,       // a process's stack overflowed
  TWK_ERR_OBJ_PROTECTED = 2323,        // the object is protected: it cannot be read
  TWK_ERR_PROCESS_ENDED = 2368,        // the process to be terminated has already ended
  TWK_ERR_SUCCESS_NOTICE = 2486,       // a notice: the command still counts as a success
  TWK_ERR_STACK_RED_ZONE = 2502,       // execution stack overflow, red zone
  TWK_ERR_STACK_OVERFLOW_DEEP = 2519,  // a process's stack overflowed (its other form)
  TWK_ERR_CLIENT_EXIT = 3004,   // the client is to end, its exit status in the first argument
  TWK_ERR_RESTORE_DONE = 4046,  // the restore from backup completed (or, "corrupt", failed)
  TWK_ERR_TRANLOG_RESTORE_DONE = 4048,  // the restore from transaction logs succeeded
  TWK_ERR_SIGTERM = 4052,               // the session process ended on SIGTERM
  TWK_ERR_LOGINS_DISABLED = 4053,       // logins are currently disabled
  TWK_ERR_PROCESS_STOP = 6001,          // a process stopped; shown without its stack
  TWK_ERR_PROCESS_STOP_STACK = 6002,    // a process stopped; shown with the stack it saved
  TWK_ERR_PROCESS_STOP_STACK_B = 6005,  // as 6002, another cause
  TWK_ERR_PROCESS_STOP_STACK_C = 6006,  // as 6002, another cause
  TWK_ERR_DEBUGGER_RELEASED = 6021,     // the debugger released control of the failed process
};

// The transport's spellings of the same numbers, used throughout its readers
// and writers; they are aliases, never numbers of their own.
enum : int {
  PLX_ERR_COMPRESS = TWK_ERR_COMPRESS,
  PLX_ERR_DECOMPRESS = TWK_ERR_DECOMPRESS,
  PLX_ERR_SWIZZLE = TWK_ERR_SWIZZLE,
  PLX_ERR_MALLOC = TWK_ERR_NO_MEMORY,
  PLX_ERR_ARRAY_SIZE = TWK_ERR_ARRAY_SIZE,
  PLX_ERR_PACKET_KIND = TWK_ERR_PACKET_KIND,
  PLX_ERR_ARG_KIND = TWK_ERR_ARG_KIND,
  PLX_ERR_PACKET_SIZE = TWK_ERR_PACKET_SIZE,
  PLX_ERR_USER_ACTION = TWK_ERR_USER_ACTION,
  PLX_ERR_TRAV_BUF_SIZE = TWK_ERR_TRAV_BUF_SIZE,
  PLX_ERR_CONNECTION = TWK_ERR_CONNECTION_LOST,
  PLX_ERR_WOULD_BLOCK = TWK_ERR_WOULD_BLOCK,
  PLX_ERR_WITHIN_ERROR = TWK_ERR_WITHIN_ERROR,
};

#endif
