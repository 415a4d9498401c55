#include <cstring>

#include "lp_writer/sections.h"

namespace partsel {
namespace {

const ShortText kNoTail;

// The terms head t tail for t = 0 .. count - 1, each followed by `join`, the
// last by `last_join`. Nothing is written when count is 0 or less. Between
// two indices stands the same text, tail join head, so each line costs one
// copy of it and one index.
inline void write_sum(LpWriter& writer, const ShortText& head, double count, const ShortText& tail,
                      const ShortText& join, const ShortText& last_join) {
  if (!(count > 0)) return;
  char between[3 * sizeof head.bytes];
  std::memcpy(between, tail.bytes, sizeof tail.bytes);
  std::memcpy(between + tail.size, join.bytes, sizeof join.bytes);
  std::memcpy(between + tail.size + join.size, head.bytes, sizeof head.bytes);
  const std::size_t between_size = tail.size + join.size + head.size;
  // A count is at most the number of candidates a part may have, so one
  // reservation covers the whole sum.
  RunCursor cursor(writer);
  cursor.reserve(kCandidateLinesRoom);
  cursor.put(head);
  // Counts are whole numbers held as reals; the index is compared as a real.
  const double last = count - 1;
  int t = 0;
  for (; t < last; ++t) {
    cursor.put_index(t);
    cursor.put(between, sizeof between, between_size);
  }
  cursor.put_index(t);
  cursor.put(tail);
  cursor.put(last_join);
}

constexpr ShortText kPlus = short_text(" +\n");
constexpr ShortText kMinus = short_text(" -\n");
constexpr ShortText kLastLink = short_text(" - ");
constexpr ShortText kEqualsZero = short_text(" = 0\n");
constexpr ShortText kSpacedPlus = short_text(" + \n");
constexpr ShortText kEqualsOne = short_text(" = 1\n");

// A link row: its link variables summed, minus one selection variable, = 0.
// A row whose sum would be empty is not written.
inline void write_link_row(LpWriter& writer, const ShortText& head, double count,
                           const ShortText& tail, int part, int candidate) {
  if (!(count > 0)) return;
  write_sum(writer, head, count, tail, kPlus, kLastLink);
  write_selection_name(writer, part, candidate);
  write_text(writer, " = 0\n");
}

// Root links into each proximal candidate balance its chain links out.
// Without a distal candidate there is nothing to balance, and the row is left
// out; without a root candidate the chain links out of a proximal candidate
// sum to its own selection variable instead.
void write_balance_rows(LpWriter& writer, const CandidateStore& store) {
  const double root_count = store.count[kRootPart];
  for (int m : kProximalParts) {
    const double distal_count = store.count[m + 1];
    if (!(distal_count > 0)) continue;
    for (int e = 0; e < store.count[m]; ++e) {
      const ShortText chain_head = link_name_head(m, e, m + 1);
      if (!(root_count > 0)) {
        write_link_row(writer, chain_head, distal_count, kNoTail, m, e);
        continue;
      }
      write_sum(writer, link_name_head(kRootPart), root_count, link_name_tail(m, e), kPlus, kMinus);
      write_sum(writer, chain_head, distal_count, kNoTail, kMinus, kEqualsZero);
    }
  }
}

void write_root_side_root_link_rows(LpWriter& writer, const CandidateStore& store) {
  for (int m : kProximalParts) {
    for (int g = 0; g < store.count[kRootPart]; ++g) {
      write_link_row(writer, link_name_head(kRootPart, g, m), store.count[m], kNoTail, kRootPart,
                     g);
    }
  }
}

void write_proximal_side_root_link_rows(LpWriter& writer, const CandidateStore& store) {
  for (int m : kProximalParts) {
    for (int g = 0; g < store.count[m]; ++g) {
      write_link_row(writer, link_name_head(kRootPart), store.count[kRootPart],
                     link_name_tail(m, g), m, g);
    }
  }
}

void write_distal_side_chain_link_rows(LpWriter& writer, const CandidateStore& store) {
  for (int m : kProximalParts) {
    for (int o = 0; o < store.count[m + 1]; ++o) {
      write_link_row(writer, link_name_head(m), store.count[m], link_name_tail(m + 1, o), m + 1, o);
    }
  }
}

void write_tether_link_rows(LpWriter& writer, const CandidateStore& store) {
  for (int o = 0; o < store.count[kRootPart]; ++o) {
    write_link_row(writer, link_name_head(kRootPart, o, kTetheredPart), store.count[kTetheredPart],
                   kNoTail, kRootPart, o);
  }
  for (int o = 0; o < store.count[kTetheredPart]; ++o) {
    write_link_row(writer, link_name_head(kRootPart), store.count[kRootPart],
                   link_name_tail(kTetheredPart, o), kTetheredPart, o);
  }
}

}  // namespace

void write_link_constraints(LpWriter& writer, const CandidateStore& store) {
  write_text(writer, "Subject To");
  end_line(writer);
  write_balance_rows(writer, store);
  write_root_side_root_link_rows(writer, store);
  write_proximal_side_root_link_rows(writer, store);
  write_distal_side_chain_link_rows(writer, store);
  write_tether_link_rows(writer, store);
}

void write_selection_constraints(LpWriter& writer, const CandidateStore& store) {
  for (int p = 0; p < kPartCount; ++p) {
    ShortText head;
    append_text(head, "xx");
    append_index(head, p);
    append_text(head, ",");
    write_sum(writer, head, store.count[p], kNoTail, kSpacedPlus, kEqualsOne);
  }
}

}  // namespace partsel
