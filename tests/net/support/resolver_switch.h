// A resolver that cannot answer, for tests: while switched on, every reverse
// lookup (getnameinfo) of this test program fails with a temporary failure,
// as a resolver with no server does.  The program's own definition of
// getnameinfo stands in for the C library's; switched off, it passes each
// call on.
#ifndef TW_TESTS_RESOLVER_SWITCH_H
#define TW_TESTS_RESOLVER_SWITCH_H

// Switches the failing resolver on or off; answers the number of lookups
// refused since it was last switched on.
int ResolverSetFailing(bool failing);

// Switched on for the life of the object.
class FailingResolver {
 public:
  FailingResolver() { ResolverSetFailing(true); }
  ~FailingResolver() { ResolverSetFailing(false); }
  FailingResolver(const FailingResolver &) = delete;
  FailingResolver &operator=(const FailingResolver &) = delete;
  // Lookups refused so far.
  int refused() const;
};

#endif
