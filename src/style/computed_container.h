#pragma once

// Container queries: whether the @container conditions of a rule hold for an element, decided against the
// container facts of its ancestors (taken from their computed styles).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/pt.h"
#include "css_queries/stylesheet.h"
#include "style/computed_style.h"

namespace quirewell::style {

// What a query reads of one ancestor.
struct ContainerFacts {
    std::uint8_t container_type = 0;  // normal, inline-size, size, scroll-state
    std::vector<std::string> names;
    std::optional<Pt> width, height, inline_size, block_size;
};

// The facts of a computed style: sizes only where width or height is an absolute length; inline and block size
// swap with a vertical writing mode.
ContainerFacts container_facts(const ComputedStyle& style);

// Three-valued answer of one condition on one ancestor.
enum class ContainerAnswer : std::uint8_t { False, True, Unknown };

ContainerAnswer eval_container_condition(const css_queries::ContainerCondition& condition, const ContainerFacts& facts);

// True when every query holds; `ancestors` root first, parent last. An empty query list is true.
bool match_container_queries(const std::vector<css_queries::ContainerQuery>& queries,
                             const std::vector<ContainerFacts>& ancestors);

}  // namespace quirewell::style
