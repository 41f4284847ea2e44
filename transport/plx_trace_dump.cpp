// Printing the trace ring, single records and the bytes of a bad packet.
#include <cinttypes>
#include <cstdio>

#include "plx_session.h"
#include "plx_trace.h"
#include "plx_wire.h"

namespace {

// A pointer as the system prints it: its hex digits zero-padded to the
// pointer's width.
struct PtrText {
  char text[2 * sizeof(void *) + 1];
  explicit PtrText(const void *p) {
    snprintf(text, sizeof text, "%0*" PRIXPTR, static_cast<int>(2 * sizeof(void *)),
             reinterpret_cast<uintptr_t>(p));
  }
};

constexpr int kErrorDumpRecords = 30;
constexpr int kBytesPerLine = 8;

}  // namespace

void printTraceRecord(const PlxTraceRecord *r, FILE *f, int index) {
  if (index >= 0) fprintf(f, " %6u:", static_cast<unsigned>(index));
  const char *direction = r->direction == PLX_DIR_RECEIVED ? "rcv "
                          : r->direction == PLX_DIR_SENT   ? "send"
                                                           : "    ";
  char name[128];
  plxPacketKindName(r->kind, r->argKind, name, sizeof name);
  fprintf(f, " %s %" PRIu64 " %s", direction, static_cast<uint64_t>(r->streamOffset), name);

  char seq[32] = "";
  if (r->kind == PLX_MSG_CMD) {
    snprintf(seq, sizeof seq, "cmdSeq:%u", static_cast<unsigned>(static_cast<uint16_t>(r->cmdSeq)));
  }
  // The layout goes by the argument-kind field alone, as the records of every
  // kind share it (a command header keeps its request code there).
  switch (r->argKind) {
    case PlxArg::EMPTY_ARRAY:
      fprintf(f, " bytes %d oops %d  %s line %d uncomprSize %d a3 %d \n", r->size,
              (r->size - 16) / 8, seq, r->line, r->a2, r->a3);
      break;
    case PlxArg::I64_ARRAY:
    case PlxArg::U64_ARRAY:
    case PlxArg::OOP_ARRAY:
    case PlxArg::INT_ARRAY:
      if (r->a2 != 0 || r->a3 >= 0) {
        fprintf(f, " bytes %d oops %d  %s line %d uncomprSize %d arrayLen %d \n", r->size,
                (r->size - 16) / 8, seq, r->line, r->a2, r->a3);
      } else {
        fprintf(f, " bytes %d oops %d  %s \n", r->size, (r->size - 16) / 8, seq);
      }
      break;
    case PlxArg::U16_ARRAY:
      fprintf(f, " bytes %d words %d  %s line %d uncomprSize %d arrayLen %d \n", r->size,
              (r->size - 16) / 2, seq, r->line, r->a2, r->a3);
      break;
    case PlxArg::OBJ_REPORTS:
      fprintf(f, " bytes %d  %s line %d bodySize %d uncomprSize %d\n", r->size, seq, r->line, r->a2,
              r->a3);
      break;
    default:
      fprintf(f, " bytes %d  %s line %d a2 %d a3 %d \n", r->size, seq, r->line, r->a2, r->a3);
      break;
  }
}

void PlxDumpTraceTo(const PlxSession *s, FILE *f, int count) {
  fprintf(f,
          " physicalBytesReceived %" PRId64 " lastInputGrowOfs %" PRIu64
          " lastInputAlignOfs %" PRIu64 "\n lastInputAlignNumUnprocessed %" PRIu64
          " inBufSize %" PRId64 "\n",
          s->physicalBytesReceived, s->lastInputGrowOfs, s->lastInputAlignOfs,
          s->lastInputAlignNumUnprocessed, s->inBufSize);
  fprintf(f, " unprocessed input byteCount %" PRId64 "\n",
          static_cast<int64_t>(s->inputLimit - s->inputPtr));
  fprintf(f,
          " physicalBytesTransmitted %" PRId64 " lastOutputGrowOfs %" PRIu64 " outBufSize %" PRId64
          "\n",
          s->physicalBytesTransmitted, s->lastOutputGrowOfs, s->outBufSize);

  if (s->traceIndex < 0) {
    fputs("Plx trace buffer is empty\n", f);
    fflush(f);
    return;
  }
  int printed = 0;
  const int after = (s->traceIndex + 1) % PLX_TRACE_RING_SIZE;
  if (s->traceRing[after].kind != -1) {
    // The ring has wrapped: its oldest records run from after the newest to
    // the end.  The first of them is printed whatever the count, so that a
    // count of -1 still shows that the ring wrapped.
    int i = after;
    do {
      printTraceRecord(&s->traceRing[i], f, printed);
      printed++;
      i++;
    } while (i < PLX_TRACE_RING_SIZE && printed < count);
  }
  for (int i = 0; i <= s->traceIndex && printed < count; i++) {
    printTraceRecord(&s->traceRing[i], f, printed);
    printed++;
  }
  fflush(f);
}

void dumpTrace(PlxSession *s, int count) {
  if (s->netConnection.traceFile == nullptr) return;
  PlxDumpTraceTo(s, s->netConnection.traceFile, count);
}

void traceErrorPacket(PlxSession *s, const char *text, const uint8_t *packet) {
  FILE *f = s->netConnection.traceFile;
  if (s->netConnection.traceLevel <= 0 || f == nullptr) return;
  dumpTrace(s, kErrorDumpRecords);
  fprintf(f, "Error %s\n", text);
  if (packet != nullptr) {
    const uint8_t *base = s->inputBuf;
    fprintf(f,
            " pkt %s (inputBuf + %" PRId64 ") \n inputPtr %s (inputBuf + %" PRId64
            ")\n inputLimit %s (inputBuf + %" PRId64 ")\n inputLimit - inputPtr = %" PRId64 "\n",
            PtrText(packet).text, static_cast<int64_t>(packet - base), PtrText(s->inputPtr).text,
            static_cast<int64_t>(s->inputPtr - base), PtrText(s->inputLimit).text,
            static_cast<int64_t>(s->inputLimit - base),
            static_cast<int64_t>(s->inputLimit - s->inputPtr));
    fprintf(f, "Packet header bytes(hex) starting at %s\n", PtrText(packet).text);
    // Only bytes that were received: what lies behind inputLimit is stale or
    // was never written, and may lie behind the buffer's end.
    const int64_t available = s->inputLimit - packet;
    for (int64_t i = 0; i < available; i++) {
      if (i % kBytesPerLine == 0) fprintf(f, "\n  %" PRId64 ": ", i);
      fprintf(f, " %02x", packet[i]);
    }
    fputs("\n", f);
  }
  fflush(f);
}
