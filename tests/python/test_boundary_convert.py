"""Argument converters and result builders of the boundary, driven through the test-only operations
"__qw_test.convert" and "__qw_test.builders" (present only in the test build)."""

import math
import sys

import pytest


@pytest.fixture
def convert(qw):
    return lambda converter, value: qw._dispatch(None, "__qw_test.convert", (converter, value))


def gen(*items):
    yield from items


@pytest.mark.parametrize(
    "converter, value, expected",
    [
        ("str", "héllo", "héllo"),
        ("str", "", ""),
        ("opt_str", None, None),
        ("bool", True, True),
        ("bool", False, False),
        ("f32", 3, 3.0),
        ("f32", 0.1, 0.10000000149011612),
        ("f32", 1e300, math.inf),
        ("f32", -1.0, -1.0),  # -1.0 without a pending exception is a value
        ("opt_f32", None, None),
        ("f64", -1.0, -1.0),
        ("f64", 0.1, 0.1),
        ("opt_u8", 255, 255),
        ("opt_u8", 0, 0),
        ("opt_u8", None, None),
        ("opt_i64", -(2**63), -(2**63)),
        ("opt_i64", None, None),
        ("usize", 0, 0),
        ("usize", 2**64 - 1, 2**64 - 1),
        ("usize", True, 1),  # bool is an int to the host
        ("str_list", "ab", ["a", "b"]),  # a str is an iterable of one-character strings
        ("str_list", gen("x", "y"), ["x", "y"]),
        ("str_list", ("x",), ["x"]),
        ("str_list", [], []),
        ("opt_str_list", None, None),
        ("opt_str_list", ["a"], ["a"]),
        ("str_dict", None, None),
        ("str_dict", {"a": "b"}, {"a": "b"}),
        ("str_list_dict", {"s": ("a", "b"), "t": "xy"}, {"s": ["a", "b"], "t": ["x", "y"]}),
        ("dict_fields", {"kind": "k", "size": 2, "label": None, "font_size": None},
         {"kind": "k", "label": None, "size": 2.0, "font_size": None}),
        ("dict_fields", {"kind": "k", "size": 0.1, "label": "l", "font_size": 9},
         {"kind": "k", "label": "l", "size": 0.10000000149011612, "font_size": 9.0}),
        ("list", [1], [1]),
    ],
)
def test_converters_accept(convert, converter, value, expected):
    result = convert(converter, value)
    assert result == expected
    assert type(result) is type(expected)


@pytest.mark.parametrize(
    "converter, value, exc, text",
    [
        ("str", None, TypeError, None),
        ("str", b"x", TypeError, None),
        ("str", "\ud800", UnicodeEncodeError, None),
        ("bool", 1, TypeError, "expected bool"),
        ("bool", 0, TypeError, "expected bool"),
        ("bool", "true", TypeError, "expected bool"),
        ("bool", None, TypeError, "expected bool"),
        ("f32", "1.5", TypeError, None),
        ("f32", None, TypeError, None),
        ("f64", 10**400, OverflowError, None),
        ("opt_u8", 256, ValueError, "integer out of range"),
        ("opt_u8", 2**64 - 1, ValueError, "integer out of range"),
        ("opt_u8", -1, OverflowError, None),
        ("opt_i64", 2**63, OverflowError, None),
        ("opt_i64", 1.5, TypeError, None),
        ("usize", -1, OverflowError, None),
        ("usize", 2**64, OverflowError, None),
        ("usize", 2.0, TypeError, None),
        ("usize", None, TypeError, None),
        ("str_list", None, TypeError, None),
        ("str_list", 5, TypeError, None),
        ("str_list", ["a", 1], TypeError, None),
        ("opt_str_list", [b"a"], TypeError, None),
        ("str_dict", [("a", "b")], TypeError, "expected dict"),
        ("str_dict", {"a": 1}, TypeError, None),
        ("str_dict", {1: "a"}, TypeError, None),
        ("str_list_dict", None, TypeError, "expected dict"),
        ("str_list_dict", {"a": 1}, TypeError, None),
        ("dict_fields", {"size": 1}, ValueError, "missing required field kind"),
        ("dict_fields", {"kind": None, "size": 1}, TypeError, None),
        ("dict_fields", {"kind": "k"}, ValueError, "missing required field size"),
        ("dict_fields", {"kind": "k", "size": "1"}, TypeError, None),
        ("dict_fields", {"kind": "k", "size": 1, "label": 5}, TypeError, None),
        ("dict_fields", {"kind": "k", "size": 1, "font_size": "9"}, TypeError, None),
        ("dict_fields", ["kind"], TypeError, "expected dict"),
        ("list", (1,), TypeError, "expected list"),
    ],
)
def test_converters_refuse(convert, converter, value, exc, text):
    with pytest.raises(exc) as info:
        convert(converter, value)
    if text is not None:
        assert str(info.value) == text


def test_a_subclassed_dict_and_list_are_accepted(convert):
    class D(dict):
        pass

    class L(list):
        pass

    assert convert("str_dict", D(a="b")) == {"a": "b"}
    assert convert("list", L([1])) == [1]


def test_a_failing_dict_lookup_passes_the_python_exception(convert):
    class ClashingKey(str):
        # Same hash as "kind", so looking "kind" up must compare with this key, and comparing raises.
        def __hash__(self):
            return hash("kind")

        def __eq__(self, other):
            raise LookupError("compare failed")

    with pytest.raises(LookupError, match="compare failed"):
        convert("dict_fields", {ClashingKey("other"): "k"})


def test_a_raising_float_conversion_passes_the_python_exception(convert):
    class Bad:
        def __float__(self):
            raise ZeroDivisionError("no float")

    with pytest.raises(ZeroDivisionError, match="no float"):
        convert("f32", Bad())


def test_failed_conversions_release_every_item(convert):
    inner = object()
    value = ["a", "b", inner]
    mapping = {"k": ["a", inner]}
    before = (sys.getrefcount(inner), sys.getrefcount(value))
    for _ in range(3):
        with pytest.raises(TypeError):
            convert("str_list", value)
    for _ in range(3):
        with pytest.raises(TypeError):
            convert("str_list_dict", mapping)
    assert (sys.getrefcount(inner), sys.getrefcount(value)) == before


def test_result_builders(qw):
    built = qw._dispatch(None, "__qw_test.builders", ())
    expected = {
        "string_string": "owned",
        "string_object": None,
        "string_usize": 7,
        "str_str": "borrowed",
        "str_string": "owned",
        "str_object": ["a", "b"],
        "str_object_borrowed": True,
        "str_string_list": ["x", "y", "z"],
        "str_bool": False,
        "str_f64": 0.1,
        "str_f32": 0.10000000149011612,
        "str_usize": 2**64 - 1,
        "str_u32": 4294967295,
        "str_i64": -(2**63),
        "str_u64": 2**64 - 1,
        "opt_string_absent": None,
        "opt_string": "s",
        "opt_bool_absent": None,
        "opt_bool": True,
        "opt_f32_absent": None,
        "opt_f32": 1.5,
        "opt_usize_absent": None,
        "opt_usize": 3,
        "opt_u64_absent": None,
        "opt_u64": 4,
        "reflow_program_error": None,
        "extractor": None,
        "header_cells": [],
        "table_header_issue_counts": {"B": 3, "a": 1, "b": 2},
        "header_cells_absent": None,
        "lookup_missing_is_absent": True,
        "appended": [None, "owned", "copy", "nul\0inside"],
    }
    assert list(built.items()) == list(expected.items())
    assert list(built["table_header_issue_counts"]) == ["B", "a", "b"]  # bytewise name order
    assert type(built["str_bool"]) is bool and type(built["str_f32"]) is float
