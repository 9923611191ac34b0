// The page-by-page cut of one block box with many children, as pagination makes it: the box is split at the page
// height, the rest is split again on the next page, and so on. The children are blocks of one height and nothing
// else, so the work left is the cut itself; a growth check times this command at N and 4N children.

#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "flowable/container_flowable.h"
#include "probe.h"

namespace {

namespace core = quirewell::core;
namespace fl = quirewell::flowable;
using core::Pt;

// A block of one height as wide as it is given: the cheapest child a box can hold.
class Slab final : public fl::FlowableKind<Slab> {
public:
    static constexpr std::string_view kTypeName = "qw-probe::Slab";
    explicit Slab(Pt h) : height(h) {}
    Pt height;
    fl::Size wrap(Pt avail_w, Pt) const override { return {avail_w, height}; }
};

bool read_count(std::string_view word, std::uint64_t& out) {
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
    return ec == std::errc() && end == word.data() + word.size();
}

// container-pages N CHILD_HEIGHT PAGE_WIDTH PAGE_HEIGHT (lengths in points) -> "pages P children C": the pages the
// box took and how many children the first fragments held together.
int run_container_pages(quirewell::probe::Args args) {
    std::uint64_t n = 0;
    std::uint64_t child_h = 0;
    std::uint64_t page_w = 0;
    std::uint64_t page_h = 0;
    if (args.size() != 4 || !read_count(args[0], n) || !read_count(args[1], child_h) ||
        !read_count(args[2], page_w) || !read_count(args[3], page_h) || n == 0 || child_h == 0 || page_w == 0 ||
        page_h < child_h || n > 100'000'000) {
        return quirewell::probe::fail("usage: container-pages N CHILD_HEIGHT PAGE_WIDTH PAGE_HEIGHT");
    }
    const Pt font = Pt::from_int(12);
    std::vector<fl::FlowablePtr> children;
    children.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        children.push_back(std::make_unique<Slab>(Pt::from_int(std::int64_t(child_h))));
    }
    fl::FlowablePtr box = std::make_unique<fl::ContainerFlowable>(std::move(children), font, font);
    const Pt w = Pt::from_int(std::int64_t(page_w));
    const Pt h = Pt::from_int(std::int64_t(page_h));
    std::uint64_t pages = 0;
    std::uint64_t placed = 0;
    while (box) {
        ++pages;
        if (box->wrap(w, h).height <= h) {
            placed += static_cast<const fl::ContainerFlowable&>(*box).children.size();
            break;
        }
        fl::SplitResult parts = fl::split_taking(box, w, h);
        if (!parts) return quirewell::probe::fail("the box refused a cut");
        placed += static_cast<const fl::ContainerFlowable&>(*parts->fits).children.size();
        box = std::move(parts->rest);
    }
    const std::string line = "pages " + std::to_string(pages) + " children " + std::to_string(placed) + "\n";
    return quirewell::probe::write_stdout(line) ? 0 : 1;
}

}  // namespace

QW_PROBE_COMMAND("container-pages",
                 "container-pages N CHILD_HEIGHT PAGE_WIDTH PAGE_HEIGHT (points) -> 'pages P children C'",
                 run_container_pages);
