#pragma once

// The failure rows of the PMR report: the audits that need attention, worst first, at most twenty visited, each a
// flat record of where to look (selector, owner fields, page), the suspected causes, observed and expected values
// and a remediation hint.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "verification/pmr_records.h"

namespace quirewell::verification {

// Most candidates a failure-row list visits (a repeated candidate uses its place without giving a row).
inline constexpr std::size_t kMaxPmrFailureRows = 20;

// The comma-separated items of `text`, each trimmed of Unicode white space, empty ones left out; absent when the
// input is absent or no item remains.
std::optional<std::vector<std::string>> split_comma_list(std::optional<std::string> text);

struct PmrFailureRow {
    const PmrAuditRecord* audit = nullptr;  // borrowed from the audit list
    bool gate_failed = false;
    std::optional<std::string> selector;
    std::optional<std::string> dom_path;
    std::optional<std::uint32_t> page;
    std::optional<std::string> component;
    std::optional<std::string> role;
    std::optional<std::string> tag;
    std::optional<std::string> id;
    std::optional<std::string> classes;
    std::optional<std::string> owner_label;
    std::optional<std::string> owner_source;
    std::optional<std::vector<std::string>> suspect_cause_codes;
    std::optional<std::string> diagnostic_ref;
    std::optional<std::string> failure_kind;
    std::optional<std::string> observed_value;
    std::optional<std::string> expected_value;
    std::optional<std::string_view> remediation_hint;
};

// The rows of `audits` (borrowed; the rows point into it) with `failed_ids` the gate-failed audit ids.
std::vector<PmrFailureRow> pmr_failure_rows(const std::vector<PmrAuditRecord>& audits,
                                            const std::vector<std::string>& failed_ids);

// An unsigned decimal of at most 32 bits with an optional leading "+"; nothing else.
std::optional<std::uint32_t> parse_row_page(std::string_view text);

}  // namespace quirewell::verification
