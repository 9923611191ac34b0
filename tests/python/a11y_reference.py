"""An independent model of the accessibility facts, over html5lib's tree (BeautifulSoup with the html5lib
builder): the counting rules of the emitted-HTML audit written once more in Python, element by element."""

import re

from bs4 import BeautifulSoup, Comment, NavigableString, Tag

WS = "\t\n\x0b\x0c\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000"
GENERIC = {"here", "more", "more...", "read more", "click here", "learn more"}
IMPLICIT = {"ul": "list", "ol": "list", "li": "listitem", "nav": "navigation", "img": "img", "main": "main",
            "form": "form", "aside": "complementary", "table": "table", "button": "button"}


def trim(text):
    return text.strip(WS)


def lower(text):
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in text)


def tokens(text):
    return [t for t in re.split("[" + re.escape(WS) + "]+", text) if t]


def collapse(text):
    return " ".join(tokens(text))


def attr(el, name):
    """The first attribute without a namespace whose name matches ignoring ASCII case (html5lib lower-cases)."""
    for key, value in el.attrs.items():
        key_text = key if isinstance(key, str) else str(key)
        if getattr(key, "namespace", None):
            continue
        if lower(key_text) == lower(name):
            return value if isinstance(value, str) else " ".join(value)
    return None


def blank(value):
    return value is not None and trim(value) == ""


def present(value):
    return value is not None and trim(value) != ""


def aria_true(value):
    return value is not None and lower(trim(value)) in ("true", "1", "yes", "on")


def text_of(el):
    return "".join(s for s in el.descendants if isinstance(s, NavigableString) and not isinstance(s, Comment))


def tag(el):
    return lower(el.name)


def elements(root):
    return [d for d in root.descendants if isinstance(d, Tag)]


def valid_lang(value):
    v = trim(value)
    return bool(v) and not v.startswith("-") and not v.endswith("-") and re.fullmatch("[A-Za-z0-9-]+", v) is not None


def tabindex(value):
    v = trim(value)
    if not re.fullmatch(r"[+-]?[0-9]+", v):
        return None
    n = int(v)
    return n if -(2**31) <= n < 2**31 else None


def aria_name(el):
    return present(attr(el, "aria-label")) or bool(tokens(attr(el, "aria-labelledby") or ""))


def svg_title(el):
    for child in el.children:
        if isinstance(child, Tag) and tag(child) == "title":
            return trim(text_of(child))
    return ""


def alt_state(el):
    if tag(el) == "svg" and svg_title(el):
        return "text"
    alt = attr(el, "alt")
    if alt is None:
        return "absent"
    if alt == "":
        return "empty"
    return "blank" if blank(alt) else "text"


def image_name(el):
    """The first non-blank img alt or svg title text at or below el, in document order."""
    for d in [el] + elements(el):
        if tag(d) == "img" and present(attr(d, "alt")):
            return trim(attr(d, "alt"))
        if tag(d) == "svg" and svg_title(d):
            return svg_title(d)
    return None


def named_by_image(el):
    return any(image_name(child) for child in elements(el))


def decorative(el):
    role = lower(trim(attr(el, "role") or ""))
    return role in ("none", "presentation") or aria_true(attr(el, "aria-hidden")) or aria_true(
        attr(el, "data-qw-a11y-decorative"))


def words(text):
    out, word = set(), ""
    for c in text:
        low = c.lower() if c not in "\u0130" else "i\u0307"
        for ch in low:
            if ("a" <= ch <= "z") or ("0" <= ch <= "9"):
                word += ch
            else:
                if word:
                    out.add(word)
                word = ""
    if word:
        out.add(word)
    return out


def reference_facts(html):
    soup = BeautifulSoup(html, "html5lib")
    root = soup.find("html")
    f = {k: 0 for k in [
        "main_count", "part_lang_attr_count", "invalid_part_lang_attr_count", "signature_semantic_count",
        "empty_heading_count", "empty_label_count", "empty_aria_label_count", "unlabeled_region_count",
        "image_count", "image_missing_alt_count", "image_title_only_count", "image_semantic_conflict_count",
        "redundant_role_native_count", "redundant_state_native_count", "form_control_count",
        "unlabeled_form_control_count", "invalid_form_control_count", "unidentified_error_form_control_count",
        "tabindex_attr_count", "positive_tabindex_count", "invalid_tabindex_count", "link_count",
        "unnamed_link_count", "generic_link_text_count", "custom_click_handler_count",
        "pointer_only_click_handler_count", "script_element_count", "embedded_active_content_count",
        "autoplay_media_count", "blink_marquee_count", "inline_event_handler_attr_count", "meta_refresh_count",
        "figure_informative_count", "figure_alt_over_budget_count", "figure_max_alt_len",
        "figure_caption_redundancy_count", "figure_missing_effective_text_count", "dl_block_count",
        "dl_fragmentation_count", "dl_group_consistency_count"]}
    title_el = soup.select_one("html > head > title")
    f["title"] = trim(text_of(title_el)) if title_el else ""
    lang = attr(root, "lang") if root else None
    f["lang"] = trim(lang) if lang is not None and trim(lang) else None
    ids, dups, pending, targets, controls, hrefs = {}, [], [], set(), [], []
    for el in elements(soup):
        t = tag(el)
        f["main_count"] += t == "main"
        f["script_element_count"] += t == "script"
        f["embedded_active_content_count"] += t in ("embed", "frame", "iframe", "object")
        f["blink_marquee_count"] += t in ("blink", "marquee")
        f["inline_event_handler_attr_count"] += sum(
            1 for k in el.attrs if len(str(k).split(":")[-1]) >= 3 and lower(str(k).split(":")[-1]).startswith("on"))
        idv = attr(el, "id")
        if present(idv):
            ids[trim(idv)] = ids.get(trim(idv), 0) + 1
            if ids[trim(idv)] == 2:
                dups.append(trim(idv))
        for name in ("aria-labelledby", "aria-describedby"):
            if attr(el, name) is not None:
                pending += [(name, tok) for tok in tokens(attr(el, name))]
        f["signature_semantic_count"] += attr(el, "data-qw-a11y-signature-status") is not None
        f["empty_aria_label_count"] += blank(attr(el, "aria-label"))
        if attr(el, "tabindex") is not None:
            f["tabindex_attr_count"] += 1
            n = tabindex(attr(el, "tabindex"))
            f["invalid_tabindex_count"] += n is None
            f["positive_tabindex_count"] += n is not None and n >= 1
        if t != "html" and attr(el, "lang") is not None:
            f["part_lang_attr_count"] += 1
            f["invalid_part_lang_attr_count"] += not valid_lang(attr(el, "lang"))
        f["autoplay_media_count"] += t in ("audio", "video") and attr(el, "autoplay") is not None
        f["meta_refresh_count"] += t == "meta" and lower(trim(attr(el, "http-equiv") or "")) == "refresh" and attr(
            el, "http-equiv") is not None
        role = lower(trim(attr(el, "role") or ""))
        implicit = ("link" if present(attr(el, "href")) else None) if t == "a" else IMPLICIT.get(t)
        f["redundant_role_native_count"] += implicit is not None and implicit in tokens(role)
        for native, aria in [("disabled", "aria-disabled"), ("required", "aria-required"), ("readonly", "aria-readonly")]:
            f["redundant_state_native_count"] += attr(el, native) is not None and aria_true(attr(el, aria))
        if t == "option":
            f["redundant_state_native_count"] += attr(el, "selected") is not None and aria_true(attr(el, "aria-selected"))
        if t == "input" and lower(trim(attr(el, "type") or "")) in ("checkbox", "radio"):
            f["redundant_state_native_count"] += attr(el, "checked") is not None and aria_true(attr(el, "aria-checked"))
        hidden_input = t == "input" and lower(trim(attr(el, "type") or "")) == "hidden" and attr(el, "type") is not None
        if attr(el, "onclick") is not None:
            interactive = (t == "a" and present(attr(el, "href"))) or (t == "input" and not hidden_input) or t in (
                "button", "select", "summary", "textarea")
            if not interactive:
                f["custom_click_handler_count"] += 1
                if all(attr(el, a) is None for a in ("tabindex", "onkeydown", "onkeyup", "onkeypress")):
                    f["pointer_only_click_handler_count"] += 1
        if role == "region" and not aria_name(el):
            f["unlabeled_region_count"] += 1
        if t in ("img", "svg"):
            f["image_count"] += 1
            state, deco, named = alt_state(el), decorative(el), aria_name(el)
            if deco:
                f["image_semantic_conflict_count"] += named or state == "text"
            elif named:
                f["image_semantic_conflict_count"] += state == "empty"
            elif state in ("absent", "blank"):
                if present(attr(el, "title")):
                    f["image_title_only_count"] += 1
                else:
                    f["image_missing_alt_count"] += 1
        if t == "label" and present(attr(el, "for")):
            targets.add(trim(attr(el, "for")))
        if t in ("textarea", "select") or (t == "input" and not hidden_input):
            typ = lower(trim(attr(el, "type") or ""))
            default = t == "input" and (typ in ("submit", "reset") or (typ == "button" and present(attr(el, "value")))
                                        or (typ == "image" and present(attr(el, "alt"))))
            invalid = lower(trim(attr(el, "aria-invalid") or ""))
            controls.append(dict(
                id=trim(attr(el, "id") or ""), describedby=attr(el, "aria-describedby") or "",
                errormessage=attr(el, "aria-errormessage") or "",
                inside_label=any(isinstance(p, Tag) and tag(p) == "label" for p in el.parents),
                labelled=aria_name(el) or default, invalid=invalid not in ("", "false", "0", "no", "off")))
        if t == "a" and present(attr(el, "href")):
            f["link_count"] += 1
            text = lower(collapse(text_of(el)))
            if not text:
                f["unnamed_link_count"] += not aria_name(el) and not named_by_image(el)
            elif text in GENERIC:
                f["generic_link_text_count"] += 1
        rel = attr(el, "rel")
        if rel is not None and "stylesheet" in tokens(lower(rel)) and present(attr(el, "href")):
            hrefs.append(trim(attr(el, "href")))
        if t in ("label", "h1", "h2", "h3", "h4", "h5", "h6"):
            empty_text = trim(text_of(el)) == "" and not named_by_image(el)
            f["empty_label_count"] += t == "label" and empty_text
            f["empty_heading_count"] += t != "label" and empty_text
    f["duplicate_ids"] = dups
    f["missing_idref_targets"] = [[a, tok] for a, tok in pending if tok not in ids]
    f["stylesheet_hrefs"] = hrefs
    f["has_stylesheet_link"] = bool(hrefs)
    for c in controls:
        f["form_control_count"] += 1
        if not (c["inside_label"] or c["labelled"] or (c["id"] and c["id"] in targets)):
            f["unlabeled_form_control_count"] += 1
        if c["invalid"]:
            f["invalid_form_control_count"] += 1
            if not any(tok in ids for tok in tokens(c["describedby"]) + tokens(c["errormessage"])):
                f["unidentified_error_form_control_count"] += 1
    body = soup.find("body")
    f["body_text"] = collapse(text_of(body)) if body else ""
    f["tables"] = [dict(th_count=len(tb.find_all("th")), th_scope_count=len(
        [th for th in tb.find_all("th") if attr(th, "scope") is not None]), has_caption=bool(tb.find_all("caption")))
        for tb in soup.find_all("table")]
    best_similarity = 0.0
    for fig in soup.find_all("figure"):
        caption = collapse(" ".join(text_of(c) for c in fig.find_all("figcaption")))
        informative, has_text, alts = 0, False, []
        for img in [d for d in elements(fig) if tag(d) in ("img", "svg")]:
            alt = attr(img, "alt")
            if decorative(img) or alt == "":
                continue
            informative += 1
            has_text = has_text or aria_name(img) or alt_state(img) == "text"
            if alt is not None and collapse(alt):
                alts.append(collapse(alt))
        if not informative:
            continue
        longest = max([len(a) for a in alts], default=0)
        f["figure_informative_count"] += 1
        f["figure_alt_over_budget_count"] += longest > 150
        f["figure_max_alt_len"] = max(f["figure_max_alt_len"], longest)
        f["figure_missing_effective_text_count"] += not has_text and not caption
        if alts and caption:
            chosen = [a for a in alts if len(a) == longest][-1]
            a, b = words(chosen), words(caption)
            sim = len(a & b) / len(a | b) if a and b else 0.0
            f["figure_caption_redundancy_count"] += sim >= 0.8
            best_similarity = max(best_similarity, sim)
    f["figure_max_caption_similarity"] = best_similarity
    f["figure_caption_redundancy_threshold"] = 0.8
    f["figure_alt_length_budget"] = 150
    for el in elements(soup):
        run = tiny = 0
        for child in list(el.children) + [None]:
            if isinstance(child, Tag) and tag(child) == "dl":
                f["dl_block_count"] += 1
                tiny += min(len(child.find_all("dt")), len(child.find_all("dd"))) < 3
                run += 1
                continue
            if run >= 2:
                f["dl_fragmentation_count"] += run - 1
                f["dl_group_consistency_count"] += (run - 1) if tiny == run else 0
            run = tiny = 0
    return f
