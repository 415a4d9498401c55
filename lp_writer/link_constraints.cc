#include "lp_writer/sections.h"

namespace partsel {
namespace {

// Ends one term of a link row: the joining plus, or on the row's last term
// the selection variable the sum must equal.
void end_link_term(LpWriter& writer, bool last, int part, int candidate) {
  if (!last) {
    write_text(writer, " +\n");
    return;
  }
  write_text(writer, " - ");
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
      if (!(root_count > 0)) {
        for (int h = 0; h < distal_count; ++h) {
          write_link_name(writer, m, e, m + 1, h);
          end_link_term(writer, h == distal_count - 1, m, e);
        }
        continue;
      }
      for (int f = 0; f < root_count; ++f) {
        write_link_name(writer, kRootPart, f, m, e);
        write_text(writer, f == root_count - 1 ? " -\n" : " +\n");
      }
      for (int h = 0; h < distal_count; ++h) {
        write_link_name(writer, m, e, m + 1, h);
        write_text(writer, h == distal_count - 1 ? " = 0\n" : " -\n");
      }
    }
  }
}

void write_root_side_root_link_rows(LpWriter& writer, const CandidateStore& store) {
  for (int m : kProximalParts) {
    const double proximal_count = store.count[m];
    if (!(proximal_count > 0)) continue;
    for (int g = 0; g < store.count[kRootPart]; ++g) {
      for (int o = 0; o < proximal_count; ++o) {
        write_link_name(writer, kRootPart, g, m, o);
        end_link_term(writer, o == proximal_count - 1, kRootPart, g);
      }
    }
  }
}

void write_proximal_side_root_link_rows(LpWriter& writer, const CandidateStore& store) {
  const double root_count = store.count[kRootPart];
  if (!(root_count > 0)) return;
  for (int m : kProximalParts) {
    for (int g = 0; g < store.count[m]; ++g) {
      for (int h = 0; h < root_count; ++h) {
        write_link_name(writer, kRootPart, h, m, g);
        end_link_term(writer, h == root_count - 1, m, g);
      }
    }
  }
}

void write_distal_side_chain_link_rows(LpWriter& writer, const CandidateStore& store) {
  for (int m : kProximalParts) {
    const double proximal_count = store.count[m];
    if (!(proximal_count > 0)) continue;
    for (int o = 0; o < store.count[m + 1]; ++o) {
      for (int u = 0; u < proximal_count; ++u) {
        write_link_name(writer, m, u, m + 1, o);
        end_link_term(writer, u == proximal_count - 1, m + 1, o);
      }
    }
  }
}

void write_tether_link_rows(LpWriter& writer, const CandidateStore& store) {
  const double root_count = store.count[kRootPart];
  const double tethered_count = store.count[kTetheredPart];
  if (!(root_count > 0 && tethered_count > 0)) return;
  for (int o = 0; o < root_count; ++o) {
    for (int t = 0; t < tethered_count; ++t) {
      write_link_name(writer, kRootPart, o, kTetheredPart, t);
      end_link_term(writer, t == tethered_count - 1, kRootPart, o);
    }
  }
  for (int o = 0; o < tethered_count; ++o) {
    for (int t = 0; t < root_count; ++t) {
      write_link_name(writer, kRootPart, t, kTetheredPart, o);
      end_link_term(writer, t == root_count - 1, kTetheredPart, o);
    }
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
    const double count = store.count[p];
    for (int t = 0; t < count; ++t) {
      write_selection_name(writer, p, t);
      write_text(writer, t == count - 1 ? " = 1\n" : " + \n");
    }
  }
}

}  // namespace partsel
