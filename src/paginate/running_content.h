#pragma once

// Running elements and named strings per page. While the page build loop pours the story, the flowables that
// carry such content leave typed facts among a page's top-level commands: a running element's content is a form
// definition followed by a RunningElement fact naming the form, and a string-set assignment is a NamedString fact
// holding the text. After the last page, the facts of every page are turned into the values the margin boxes of
// each page show under the four policies (start, first, last, first-except).

#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/document.h"
#include "paginate/page_template.h"

namespace quirewell::paginate {

// One record per page, in page order, from the pages' top-level commands (forms' own commands are not scanned).
// A running-element marker whose form the document never defines is ignored; a form defined on a later page still
// counts. For a name: start is the page's first value when it was assigned before any content of the page was
// drawn (the element starts the page), else the value carried in from earlier pages, else the page's first;
// first is the page's first, else the carried value; last is the page's last, else the carried value;
// first-except is the carried value on a page without an assignment, else none. Linear in the number of
// commands; never fails. With `wanted`, only those names are collected (what the margin boxes can show), so a
// document of many names that no margin box shows keeps no record of them on every page.
// With `shown`, a page's record holds only the names its template's margin boxes show: the template is the one
// its first "qw.page_template" marker names, and `shown` maps that name to the template's sorted names (null: none).
// A page whose template `shown` does not list gets every name, as without it. Values are still carried across
// pages for every name, so a page costs its own names and assignments, not every name set before it.
using ShownNamesByTemplate = std::unordered_map<std::string_view, const std::vector<std::string>*>;
std::vector<PageRunningContent> collect_running_elements_and_strings(const std::vector<core::Page>& pages,
                                                                     const std::set<std::string>* wanted = nullptr,
                                                                     const ShownNamesByTemplate* shown = nullptr);

}  // namespace quirewell::paginate
