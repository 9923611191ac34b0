/*
 * Decides @container queries by walking an element's ancestors from the nearest one outward.
 * container_facts reduces a computed style to the sizes, names and type a query can ask about.
 * match_container_queries picks a candidate ancestor and hands its facts to
 * eval_container_condition, which recurses through the condition tree and reads each feature
 * through feature_value. The Unknown answer steers the walk: it passes the query on to the next
 * ancestor, while True and False settle it on the spot.
 */
#include "style/computed_container.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "style/computed_lengths.h"

namespace quirewell::style {

namespace {

using style::ComparisonOp;
using style::ContainerCondition;
using style::ContainerFeature;
using style::ContainerValue;

// Gives none both when the container type does not offer the feature and when the size itself is
// unresolved; eval_container_condition turns either into Unknown.
std::optional<ContainerValue> feature_value(ContainerFeature feature, const ContainerFacts& f) {
    // Type 1 opens Width and InlineSize, type 2 opens all six features below, and any other value
    // opens none.
    const bool inline_ok = f.container_type == 1 || f.container_type == 2;
    const bool size_ok = f.container_type == 2;
    auto length = [](Pt p) {
        ContainerValue v;
        v.kind = ContainerValue::Kind::Length;
        v.length = p;
        return v;
    };
    switch (feature) {
        case ContainerFeature::Width:
            if (inline_ok && f.width) return length(*f.width);
            break;
        case ContainerFeature::Height:
            if (size_ok && f.height) return length(*f.height);
            break;
        case ContainerFeature::InlineSize:
            if (inline_ok && f.inline_size) return length(*f.inline_size);
            break;
        case ContainerFeature::BlockSize:
            if (size_ok && f.block_size) return length(*f.block_size);
            break;
        case ContainerFeature::AspectRatio:
            // A zero or negative height gives no ratio, which keeps the division below defined;
            // 300pt by 200pt gives 1.5.
            if (size_ok && f.width && f.height && *f.height > Pt{}) {
                ContainerValue v;
                v.kind = ContainerValue::Kind::Ratio;
                v.ratio = core::pt_to_f32(*f.width) / core::pt_to_f32(*f.height);
                return v;
            }
            break;
        case ContainerFeature::Orientation:
            if (size_ok && f.width && f.height) {
                ContainerValue v;
                v.kind = ContainerValue::Kind::Keyword;
                v.keyword = *f.width < *f.height ? "portrait" : "landscape";
                return v;
            }
            break;
    }
    return std::nullopt;
}

bool same_identifier(const std::string& a, const std::string& b) { return core::ascii_iequals(a, b); }

// Valid for Length and Ratio only; compare settles keywords before it calls this.
float number_of(const ContainerValue& v) {
    return v.kind == ContainerValue::Kind::Length ? core::pt_to_f32(v.length) : v.ratio;
}

bool compare(ComparisonOp op, const ContainerValue& l, const ContainerValue& r) {
    if (l.kind != r.kind) return false;
    if (l.kind == ContainerValue::Kind::Keyword) return op == ComparisonOp::Eq && same_identifier(l.keyword, r.keyword);
    const float a = number_of(l), b = number_of(r);
    if (std::isnan(a) || std::isnan(b)) return false;
    switch (op) {
        // Equality allows for float rounding, while the ordered operators take the two floats as
        // they are.
        case ComparisonOp::Eq: return std::fabs(a - b) <= 1e-4f;
        case ComparisonOp::Gt: return a > b;
        case ComparisonOp::Ge: return a >= b;
        case ComparisonOp::Lt: return a < b;
        case ComparisonOp::Le: return a <= b;
    }
    return false;
}

ContainerAnswer of(bool b) { return b ? ContainerAnswer::True : ContainerAnswer::False; }

}  // namespace

ContainerFacts container_facts(const ComputedStyle& s) {
    ContainerFacts f;
    f.container_type = s.container_type;
    f.names = s.rare().container_name;
    f.width = css_length_to_points(s.width, s);
    f.height = css_length_to_points(s.height, s);
    // The sideways modes count as vertical too, so a 100pt by 300pt box in one of them has inline
    // size 300pt and block size 100pt.
    const bool vertical = s.writing_mode != WritingMode::HorizontalTb;
    f.inline_size = vertical ? f.height : f.width;
    f.block_size = vertical ? f.width : f.height;
    return f;
}

ContainerAnswer eval_container_condition(const ContainerCondition& c, const ContainerFacts& facts) {
    using K = ContainerCondition::Kind;
    switch (c.kind) {
        case K::Equals: {
            const auto v = feature_value(c.feature, facts);
            if (!v) return ContainerAnswer::Unknown;
            // The feature is known but of another kind, so the answer is False and ends the
            // ancestor walk, where Unknown would let it go on.
            if (v->kind != c.value.kind) return ContainerAnswer::False;
            if (v->kind == ContainerValue::Kind::Length) return of(v->length == c.value.length);
            if (v->kind == ContainerValue::Kind::Ratio) return of(std::fabs(v->ratio - c.value.ratio) <= 1e-4f);
            return of(same_identifier(v->keyword, c.value.keyword));
        }
        case K::Compare: {
            const auto v = feature_value(c.feature, facts);
            if (!v) return ContainerAnswer::Unknown;
            return of(compare(c.op, *v, c.value));
        }
        case K::Range: {
            const auto v = feature_value(c.feature, facts);
            if (!v) return ContainerAnswer::Unknown;
            // The feature stands between two bounds, so it is the right operand first and the left
            // one second: for 100pt <= width < 400pt and a width of 250pt this asks 100 <= 250,
            // then 250 < 400.
            return of(compare(c.op, c.value, *v) && compare(c.second_op, *v, c.second_value));
        }
        case K::BareFeature: return ContainerAnswer::Unknown;
        case K::NeverMatches: return ContainerAnswer::False;
        case K::Not: {
            if (c.children.empty()) return ContainerAnswer::Unknown;
            const auto a = eval_container_condition(c.children.front(), facts);
            // Only the first child is read. Unknown stays Unknown, so that negating a missing fact
            // does not produce a match.
            return a == ContainerAnswer::Unknown ? a : of(a == ContainerAnswer::False);
        }
        case K::And: {
            if (c.children.empty()) return ContainerAnswer::False;
            for (const auto& child : c.children) {
                const auto a = eval_container_condition(child, facts);
                if (a != ContainerAnswer::True) return a;
            }
            return ContainerAnswer::True;
        }
        case K::Or: {
            if (c.children.empty()) return ContainerAnswer::Unknown;
            bool any_false = false;
            for (const auto& child : c.children) {
                const auto a = eval_container_condition(child, facts);
                // One True child settles the group, even after children that were Unknown or
                // False.
                if (a == ContainerAnswer::True) return a;
                any_false = any_false || a == ContainerAnswer::False;
            }
            return any_false ? ContainerAnswer::False : ContainerAnswer::Unknown;
        }
    }
    return ContainerAnswer::False;
}

bool match_container_queries(const std::vector<style::ContainerQuery>& queries, const AncestorRecords& ancestors) {
    if (queries.empty()) return true;
    if (ancestors.empty()) return false;
    // Each query starts again from the parent, so two queries of one list may be settled by
    // different ancestors.
    for (const auto& q : queries) {
        bool holds = false;
        if (!q.name && !q.condition) return false;
        // Records run from root to parent, so the reverse walk meets the nearest ancestor first.
        for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
            if (*it == nullptr) continue;
            static const ContainerFacts kNoFacts;
            const ContainerFacts& facts = (*it)->container ? *(*it)->container : kNoFacts;
            // A query's name must equal a recorded name; an ancestor without it is passed over
            // before its sizes are looked at.
            if (q.name && std::find(facts.names.begin(), facts.names.end(), *q.name) == facts.names.end()) continue;
            if (!q.condition) {
                holds = true;
                break;
            }
            const auto a = eval_container_condition(*q.condition, facts);
            // Only Unknown moves outward: a False from the nearest ancestor able to answer fails
            // the whole list, even if one further out would say True.
            if (a == ContainerAnswer::Unknown) continue;
            if (a == ContainerAnswer::False) return false;
            holds = true;
            break;
        }
        if (!holds) return false;
    }
    return true;
}

}  // namespace quirewell::style
