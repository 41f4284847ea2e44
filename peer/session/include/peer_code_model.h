// A small code model for the stand-in session process: classes and traits
// with categories and method sources, a class organizer answering report
// selectors with Strings, method look-ups, file-outs that carry the header
// they were given on top, the compile request (173), the Tonel reader's
// look-up and its two selectors, requests 125 and 126 and `removeAllMethods`.
//
// It answers message sends (request 77) by receiver and selector; objects
// live in the session's PeerObjectStore, so that the client fetches bytes
// and elements with the ordinary object requests (PeerServeObjectRequests
// must be registered first).  Every compile, removal and Tonel send is kept
// in log() for the test to read.
#ifndef TW_PEER_CODE_MODEL_H
#define TW_PEER_CODE_MODEL_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "peer_code_layout.h"
#include "peer_session.h"

namespace peer {

// Class references the interpreter addresses by number.
inline constexpr uint64_t kPeerCodeString = 74753;
inline constexpr uint64_t kPeerCodeSymbol = 110849;
inline constexpr uint64_t kPeerCodeUnicode16 = 154369;
inline constexpr uint64_t kPeerCodeArray = 66817;
inline constexpr uint64_t kPeerCodeMethodClass = 144897;
inline constexpr uint64_t kPeerCodeOrganizerClass = 93185;
inline constexpr uint64_t kPeerCodeClassLister = 111361;
inline constexpr uint64_t kPeerCodeClassClass = 68609;
inline constexpr uint64_t kPeerCodeMetaclass = 71425;
inline constexpr uint64_t kPeerCodeGlobals = 207361;

struct PeerCodeMethod {
  std::string selector;
  std::string category;
  std::string source;
  uint64_t oop = 0;
};

struct PeerCodeBehavior {
  std::string name;
  std::string superName;
  bool trait = false;
  uint64_t oop[2] = {0, 0};  // the instance side, the class side
  std::vector<PeerCodeMethod> methods[2];
};

// What the model leaves out, so that the client's refusals can be shown.
struct PeerCodeOptions {
  // The repository has no report selectors (the report commands end quietly).
  bool noReportSelectors = false;
  // Pieces of the Tonel reader's look-up: 0 no "SorrelKernel_tonel"
  // dictionary, 1 no "SrVantorTonelReader" in it, 2 one that is not a class,
  // 3 all there.
  int tonel = 3;
  // Methods in class "Big" (file-out benchmarks).
  int bigMethods = 0;
  // Bytes of the source of "Big >> huge" (listing benchmarks).
  size_t hugeSource = 0;
  // A repository being converted: no method of it runs, so the source
  // selectors, includesCategory: and isBehavior fail (error 2010); a
  // method's source is element 2 of its element 4.
  bool conversion = false;
  // A file made when "STRINGS long" arrives: that report then runs until a
  // break answers it (the stand-in's break handler writes the reply).
  std::string longReportMark;
};

// Options from a comma list: plain, noreports, tonel=N, big=N, huge=N, conversion,
// mark=PATH.  False, with the first item that is none of these (or whose
// number is not a whole number from 0) in *bad, for a list that is wrong.
bool PeerCodeOptionsFromText(const std::string &text, PeerCodeOptions *options, std::string *bad);

class PeerCodeModel {
 public:
  PeerCodeModel(PeerSession &session, PeerCodeOptions options = {});

  // The compiles, removals and Tonel sends the client asked for, in order.
  const std::vector<std::string> &log() const { return log_; }

 private:
  uint64_t answerPerform(uint64_t receiver, const std::string &selector,
                         const std::vector<uint64_t> &args, int32_t *errorNumber);
  uint64_t string(const std::string &text);
  uint64_t symbol(const std::string &text);
  uint64_t boolean(bool value) const { return value ? 0x10C : 0x0C; }
  std::string text(uint64_t oop) const;
  void addFixture();
  PeerCodeBehavior &addBehavior(const std::string &name, const std::string &superName, bool trait);
  void addMethod(PeerCodeBehavior &b, int side, const std::string &category,
                 const std::string &selector, const std::string &source);
  // The behaviour and side a reference names, or false.
  bool behaviorOf(uint64_t oop, PeerCodeBehavior **b, int *side);
  PeerCodeMethod *methodOf(uint64_t oop, PeerCodeBehavior **b, int *side);
  PeerCodeMethod *findMethod(PeerCodeBehavior &b, int side, const std::string &selector);
  // The method object's element 4, whose element 2 is the source.
  void storeSourceInfo(const PeerCodeMethod &m);
  PeerCodeBehavior *findBehavior(const std::string &name);
  std::string fileOutMethod(const PeerCodeBehavior &b, int side, const PeerCodeMethod &m) const;
  // Compiles source into b's side (request 173 and compile:category:);
  // answers nil, a String of warnings, or sets an error 1000..1999.
  uint64_t compile(PeerCodeBehavior &b, int side, const std::string &source,
                   const std::string &category, int32_t *errorNumber);

  PeerSession &session_;
  PeerCodeOptions options_;
  std::vector<PeerCodeBehavior> behaviors_;
  std::map<uint64_t, std::pair<size_t, int>> sides_;  // class or metaclass reference
  std::map<uint64_t, std::pair<size_t, int>> methodOwners_;
  std::vector<std::string> log_;
  bool protect_ = false;
  bool methodOops_ = false;
  uint64_t organizer_ = 0;
  uint64_t tonelDict_ = 0;
  uint64_t tonelReader_ = 0;
};

}  // namespace peer

#endif
