"""Walking Python iterators, lists and dicts from native code, and unsigned counts made into ints.

Driven through the test hooks "__qw_test.walk" and "__qw_test.int_from_u64", which exist only while
QUIREWELL_TEST_HOOKS=1 is set.
"""

import sys

import pytest


@pytest.fixture
def hooks(qw, monkeypatch):
    monkeypatch.setenv("QUIREWELL_TEST_HOOKS", "1")
    return lambda name, *args: qw._dispatch(None, "__qw_test." + name, args)


class Boom(Exception):
    pass


def raising_on_third():
    yield "a"
    yield "b"
    raise Boom("third step")


def test_iterator_error_passes_unchanged(hooks):
    with pytest.raises(Boom) as caught:
        hooks("walk", "iter", raising_on_third())
    assert str(caught.value) == "third step"
    # The traceback reaches the generator frame that raised.
    assert caught.traceback[-1].name == "raising_on_third"


def test_exhausted_iterator_ends_without_error(hooks):
    assert hooks("walk", "iter", iter([1, 2, 3])) == [1, 2, 3]
    assert hooks("walk", "iter", iter(())) == []
    assert sys.exc_info() == (None, None, None)


def test_list_cursor(hooks):
    assert hooks("walk", "list", []) == []
    items = [object(), "x", 3]
    walked = hooks("walk", "list", items)
    assert len(walked) == 3 and all(a is b for a, b in zip(walked, items))


def test_dict_cursor_in_dict_order(hooks):
    assert hooks("walk", "dict", {}) == []
    assert hooks("walk", "dict", {"b": 1, "a": 2}) == [("b", 1), ("a", 2)]


def test_walked_items_hold_their_own_references(hooks):
    value = object()
    before = sys.getrefcount(value)
    walked = hooks("walk", "list", [value])
    assert walked[0] is value
    del walked
    assert sys.getrefcount(value) == before


@pytest.mark.parametrize("value", [0, 4294967295, 4294967296, 2**63, 2**64 - 1])
def test_int_from_u64_keeps_every_bit(hooks, value):
    assert hooks("int_from_u64", value) == value
