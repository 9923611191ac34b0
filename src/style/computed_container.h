#pragma once

// Container queries: whether the @container conditions of a rule hold for an element, decided against the
// container facts recorded in its ancestors' match records.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/pt.h"
#include "style/stylesheet.h"
#include "style/computed_style.h"
#include "style/selector_match.h"

namespace quirewell::style {

// The container facts of an element styled `style`: its width and height as points where they resolve without
// a containing block (absolute, font-relative and calc() lengths without a percentage), none otherwise; inline and
// block size swap with a vertical writing mode; its container names and type.
ContainerFacts container_facts(const ComputedStyle& style);

// Three-valued answer of one condition on one ancestor.
enum class ContainerAnswer : std::uint8_t { False, True, Unknown };

ContainerAnswer eval_container_condition(const style::ContainerCondition& condition, const ContainerFacts& facts);

// True when every query holds against the facts recorded in `ancestors` (root first, parent last): each query is
// decided by the nearest ancestor with the query's name whose facts answer it. An empty query list is true.
bool match_container_queries(const std::vector<style::ContainerQuery>& queries, const AncestorRecords& ancestors);

}  // namespace quirewell::style
