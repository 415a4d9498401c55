#include "solver/exact_objective.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <string>
#include <vector>

#include "lp_writer/cost_text.h"
#include "model/objective_terms.h"

namespace partsel {
namespace {

// The sum of the terms as decimal digits, least significant first, from
// 10^lowest up; returns -1, 0 or 1 for its sign. A negative sum comes back
// as the digits of its magnitude.
int sum_digits(const DecimalTerm* terms, int count, const int* signs, std::vector<int>& digits,
               int& lowest) {
  lowest = 0;
  int highest = 0;
  bool any = false;
  for (int i = 0; i < count; ++i) {
    if (terms[i].digits == 0) continue;
    lowest = any ? std::min(lowest, terms[i].exponent) : terms[i].exponent;
    highest = any ? std::max(highest, terms[i].exponent) : terms[i].exponent;
    any = true;
  }
  digits.clear();
  if (!any) return 0;
  // Room for each term's digits (at most 19) and the carries of the sum.
  std::vector<std::int64_t> place(static_cast<std::size_t>(highest - lowest) + 24, 0);
  for (int i = 0; i < count; ++i) {
    std::int64_t value = terms[i].digits * signs[i];
    std::size_t at = static_cast<std::size_t>(terms[i].exponent - lowest);
    // Spread over places so that no place grows beyond a few times 10.
    while (value != 0) {
      place[at++] += value % 10;
      value /= 10;
    }
  }
  // Carries with every place in 0 .. 9 but the top one, which holds the sign.
  for (std::size_t k = 0; k + 1 < place.size(); ++k) {
    std::int64_t carry = place[k] >= 0 ? place[k] / 10 : -((9 - place[k]) / 10);
    place[k] -= carry * 10;
    place[k + 1] += carry;
  }
  const std::int64_t top = place.back();
  assert(top == 0 || top == -1);
  bool nonzero = false;
  for (std::int64_t d : place) nonzero = nonzero || d != 0;
  if (!nonzero) return 0;
  int sign = top < 0 ? -1 : 1;
  place.back() = 0;
  if (sign < 0) {
    // The magnitude is 10^n - (the digits below the top): complement them.
    std::int64_t borrow = 0;
    for (std::size_t k = 0; k + 1 < place.size(); ++k) {
      std::int64_t d = -place[k] - borrow;
      borrow = d < 0 ? 1 : 0;
      place[k] = d + 10 * borrow;
    }
  }
  digits.assign(place.begin(), place.end() - 1);
  return sign;
}

double round_terms(const DecimalTerm* terms, int count, const int* signs) {
  std::vector<int> digits;
  int lowest = 0;
  const int sign = sum_digits(terms, count, signs, digits, lowest);
  if (sign == 0) return 0;
  std::string text = sign < 0 ? "-" : "";
  std::size_t top = digits.size();
  while (top > 0 && digits[top - 1] == 0) --top;
  for (std::size_t k = top; k-- > 0;) text.push_back(static_cast<char>('0' + digits[k]));
  text += 'e';
  text += std::to_string(lowest);
  // strtod rounds the decimal text correctly.
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace

DecimalTerm written_decimal(double value) {
  char text[32];
  const std::size_t length = format_cost(text, value);
  DecimalTerm term;
  bool negative = false, point = false;
  int fraction_digits = 0;
  std::size_t i = 0;
  if (i < length && text[i] == '-') negative = true, ++i;
  for (; i < length && text[i] != 'e'; ++i) {
    if (text[i] == '.') {
      point = true;
      continue;
    }
    term.digits = term.digits * 10 + (text[i] - '0');
    fraction_digits += point;
  }
  // The text is not terminated: the exponent is read within its length.
  int exponent = 0;
  bool negative_exponent = false;
  for (++i; i < length; ++i) {
    if (text[i] == '-') negative_exponent = true;
    if (text[i] >= '0' && text[i] <= '9') exponent = exponent * 10 + (text[i] - '0');
  }
  if (negative_exponent) exponent = -exponent;
  term.exponent = exponent - fraction_digits;
  if (negative) term.digits = -term.digits;
  return term;
}

ExactObjective find_exact_objective(const SceneFigures& scene, const int* pose,
                                    int credited_cells) {
  ExactObjective value;
  for (int i = 0; i < kChainCount; ++i) {
    const int m = kProximalParts[i];
    const LinkMatrix& root = scene.root_links[i];
    const LinkMatrix& chain = scene.chain_links[i];
    if (!root.cost.empty())
      value.terms[value.count++] = written_decimal(written_cost(root, pose[kRootPart], pose[m]));
    if (!chain.cost.empty())
      value.terms[value.count++] = written_decimal(written_cost(chain, pose[m], pose[m + 1]));
  }
  // The cell credit as the decimal 2 * 10^1 per cell.
  static_assert(kCellCredit == 20);
  value.terms[value.count++] = DecimalTerm{-2 * static_cast<std::int64_t>(credited_cells), 1};
  return value;
}

int compare_exact(const ExactObjective& a, const ExactObjective& b) {
  DecimalTerm terms[2 * ExactObjective::kMaxTerms];
  int signs[2 * ExactObjective::kMaxTerms];
  int count = 0;
  for (int i = 0; i < a.count; ++i) terms[count] = a.terms[i], signs[count++] = 1;
  for (int i = 0; i < b.count; ++i) terms[count] = b.terms[i], signs[count++] = -1;
  std::vector<int> digits;
  int lowest = 0;
  return sum_digits(terms, count, signs, digits, lowest);
}

double round_exact(const ExactObjective& value) {
  int signs[ExactObjective::kMaxTerms];
  std::fill(signs, signs + value.count, 1);
  return round_terms(value.terms, value.count, signs);
}

double round_exact_link_costs(const ExactObjective& value) {
  int signs[ExactObjective::kMaxTerms];
  std::fill(signs, signs + value.count, 1);
  return round_terms(value.terms, value.count - 1, signs);
}

double round_exact_difference(const ExactObjective& a, const ExactObjective& b) {
  DecimalTerm terms[2 * ExactObjective::kMaxTerms];
  int signs[2 * ExactObjective::kMaxTerms];
  int count = 0;
  for (int i = 0; i < a.count; ++i) terms[count] = a.terms[i], signs[count++] = 1;
  for (int i = 0; i < b.count; ++i) terms[count] = b.terms[i], signs[count++] = -1;
  return round_terms(terms, count, signs);
}

}  // namespace partsel
