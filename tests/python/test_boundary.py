"""The _dispatch boundary seen from Python: module surface, argument checks, routing, error texts, poisoned and
busy objects, and reference counts after failing calls.

Faults and held locks are driven through the module's test-only operations ("__qw_test.*"), which exist only
in the test build (CMake option QW_TEST_HOOKS; test_boundary_install.py checks that the shipped module has none).
"""

import gc
import sys
import threading

import pytest

PANIC = "panic in QuireWell's native Python boundary"
POISONED = "Quirewell native object is unavailable after a previous panic"
BUSY = "Quirewell native object is already in use by another call"


@pytest.fixture
def hooks(qw):
    d = qw._dispatch

    def call(name, args=(), handle=None):
        return d(handle, "__qw_test." + name, args)

    return call


def raises(exc, text, fn, *args):
    with pytest.raises(exc) as info:
        fn(*args)
    assert str(info.value) == text
    return info.value


# ---- module surface ----


def test_module_exposes_exactly_dispatch_with_its_doc_texts(qw):
    public = sorted(name for name in vars(qw) if not name.startswith("__"))
    assert public == ["_dispatch"]
    assert qw.__doc__ == "Quirewell's dependency-free CPython stable-ABI boundary."
    assert qw._dispatch.__doc__ == "Internal stable-ABI dispatcher for the QuireWell Python facade."
    assert qw._dispatch.__name__ == "_dispatch"
    # No per-module state beyond what every module has.
    assert set(vars(qw)) == {"__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__", "_dispatch"}


@pytest.mark.parametrize("count", [0, 1, 2, 4, 5])
def test_dispatch_needs_exactly_three_arguments(qw, count):
    raises(TypeError, f"_dispatch expected 3 arguments, got {count}", qw._dispatch, *([None] * count))


def test_dispatch_takes_no_keywords(qw):
    with pytest.raises(TypeError):
        qw._dispatch(None, "pdf_profile_catalog", (), extra=1)


@pytest.mark.parametrize("name", [b"pdf_profile_catalog", 7, None, bytearray(b"x")])
def test_a_name_that_is_not_a_str_gives_the_host_type_error_and_keeps_refcounts(qw, name):
    handle, args = object(), [object()]
    before = (sys.getrefcount(handle), sys.getrefcount(name), sys.getrefcount(args))
    with pytest.raises(TypeError):
        qw._dispatch(handle, name, args)
    assert (sys.getrefcount(handle), sys.getrefcount(name), sys.getrefcount(args)) == before


def test_a_name_with_a_lone_surrogate_fails_with_the_host_error(qw):
    with pytest.raises(UnicodeEncodeError):
        qw._dispatch(None, "pdf_\ud800", ())


# ---- unknown names ----


@pytest.mark.parametrize(
    "name",
    [
        "nope",
        "",
        "assetbundle.new",  # no case folding
        "pdfengine.new",
        "PdfEngine",  # no dot: not the engine prefix
        "Asset",
        "CompiledDocument",
        " pdf_profile_catalog",  # no trimming
        "pdf_profile_catalog ",
        "inspect_pdg",  # same length as a real name
        "audit_contract_section508_html_coveragX",
        "é",
    ],
)
def test_unknown_module_level_names(qw, name):
    raises(ValueError, "unknown QuireWell native operation: " + name, qw._dispatch, None, name, ())


def test_a_nul_in_a_message_arrives_as_backslash_zero(qw):
    raises(ValueError, "unknown QuireWell native operation: a\\0b", qw._dispatch, None, "a\0b", ())


def test_unknown_test_hook_is_an_unknown_name(qw):
    raises(ValueError, "unknown QuireWell native operation: __qw_test.no_such_hook", qw._dispatch, None,
           "__qw_test.no_such_hook", ())


def new_bundle_or_skip(qw):
    try:
        return qw._dispatch(None, "AssetBundle.new", ())
    except RuntimeError as error:
        assert str(error) == "AssetBundle.new is not available in this build"
        pytest.skip("asset bundles are not built yet")


def test_unknown_asset_bundle_method_on_a_real_bundle(qw):
    bundle = new_bundle_or_skip(qw)
    raises(ValueError, "unknown AssetBundle operation: AssetBundle.nope", qw._dispatch, bundle, "AssetBundle.nope", ())
    # The bundle was unlocked again.
    assert qw._dispatch(bundle, "AssetBundle.assets_info", ()) == []


def test_unknown_asset_method_on_a_real_asset(qw, tmp_path):
    new_bundle_or_skip(qw)
    css = tmp_path / "a.css"
    css.write_text("p{}")
    try:
        asset = qw._dispatch(None, "vendored_asset", (str(css), "css", None, True, False))
    except RuntimeError as error:
        assert str(error) == "vendored_asset is not available in this build"
        pytest.skip("vendored assets are not built yet")
    raises(ValueError, "unknown Asset operation: Asset.nope", qw._dispatch, asset, "Asset.nope", ())
    # "Asset.info" on a bundle capsule fails with the host's capsule error.
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    with pytest.raises(ValueError, match="PyCapsule_GetPointer"):
        qw._dispatch(bundle, "Asset.info", ())


def test_unknown_pdf_engine_method_names_route_to_the_engine(qw):
    # Without an engine the capsule check comes first (the lock is taken before the name is matched); with
    # the engine not built the name is reported unavailable. Either way it is never a module-level unknown.
    for name in ["PdfEngine.", "PdfEngine.Render_pdf", "PdfEngine.render_pdf "]:
        with pytest.raises((ValueError, RuntimeError)) as info:
            qw._dispatch(None, name, ())
        assert "unknown QuireWell native operation" not in str(info.value)


def test_unknown_pdf_engine_method_on_a_real_engine(qw):
    from engine_options import new_engine

    engine = new_engine(qw)
    for name in ["PdfEngine.", "PdfEngine.Render_pdf", "PdfEngine.render_pdf "]:
        raises(ValueError, "unknown PdfEngine operation: " + name, qw._dispatch, engine, name, ())


def test_unknown_compiled_document_method(qw, hooks):
    doc = hooks("compiled_document_stub")
    for name in ["CompiledDocument.", "CompiledDocument.Stats", "CompiledDocument.render_pdf "]:
        raises(ValueError, "unknown CompiledDocument operation: " + name, qw._dispatch, doc, name, ())


# ---- internal faults, poisoned and busy objects ----


def test_forced_fault_panics_and_poisons_only_the_locked_object(qw, hooks):
    victim, bystander = hooks("new_object"), hooks("new_object")
    assert hooks("touch", handle=victim) == 1
    raises(RuntimeError, PANIC, hooks, "fault", (), victim)
    # The module stays usable, other objects keep working, the faulted one is refused for good.
    assert hooks("touch", handle=bystander) == 1
    assert qw._dispatch(None, "pdf_profile_catalog", ())[0]["name"] == "none"
    for _ in range(2):
        raises(RuntimeError, POISONED, hooks, "touch", (), victim)
    # The lock check comes before the argument count, also for a poisoned object.
    raises(RuntimeError, POISONED, hooks, "touch", (1, 2, 3), victim)


def test_fault_while_the_gil_is_released_takes_it_back_and_poisons(hooks):
    victim, bystander = hooks("new_object"), hooks("new_object")
    raises(RuntimeError, PANIC, hooks, "fault_without_gil", (), victim)
    raises(RuntimeError, POISONED, hooks, "touch", (), victim)
    # Other threads still run: the GIL was given back.
    results = []
    thread = threading.Thread(target=lambda: results.append(hooks("touch", (), bystander)))
    thread.start()
    thread.join()
    assert results == [1]


def test_fault_without_a_locked_object_poisons_nothing(hooks):
    obj = hooks("new_object")
    raises(RuntimeError, PANIC, hooks, "fault", (), None)
    assert hooks("touch", handle=obj) == 1


def test_fault_releases_the_argument_references(qw, hooks):
    victim = hooks("new_object")
    args = (object(),)
    handle_before, args_before = sys.getrefcount(victim), sys.getrefcount(args)
    with pytest.raises(RuntimeError, match="^panic in QuireWell's native Python boundary$"):
        qw._dispatch(victim, "__qw_test.fault", args)
    assert (sys.getrefcount(victim), sys.getrefcount(args)) == (handle_before, args_before)


def test_dropping_a_poisoned_object_frees_it_without_error(hooks, monkeypatch):
    unraisable = []
    monkeypatch.setattr(sys, "unraisablehook", unraisable.append)
    victim = hooks("new_object")
    with pytest.raises(RuntimeError):
        hooks("fault", (), victim)
    del victim
    gc.collect()
    assert unraisable == []


def test_a_re_entered_call_on_a_held_object_is_busy(hooks):
    obj = hooks("new_object")
    seen = []

    def inside():
        with pytest.raises(RuntimeError) as info:
            hooks("touch", (), obj)
        seen.append(str(info.value))
        return "done"

    assert hooks("call_locked", (inside,), obj) == "done"
    assert seen == [BUSY]
    # Busy refused nothing permanently: the lock is free again and the object is not poisoned.
    assert hooks("touch", handle=obj) == 1


def test_another_thread_finds_a_held_object_busy(hooks):
    obj, other = hooks("new_object"), hooks("new_object")
    seen = {}

    def worker():
        for key, handle in (("same", obj), ("other", other)):
            try:
                seen[key] = hooks("touch", (), handle)
            except RuntimeError as error:
                seen[key] = str(error)

    def inside():
        thread = threading.Thread(target=worker)
        thread.start()
        thread.join()

    hooks("call_locked", (inside,), obj)
    assert seen == {"same": BUSY, "other": 1}
    assert hooks("touch", handle=obj) == 1


def test_an_error_raised_by_python_code_inside_an_operation_passes_unchanged(hooks):
    obj = hooks("new_object")

    class Marker(Exception):
        pass

    def inside():
        raise Marker("from python")

    with pytest.raises(Marker, match="from python") as info:
        hooks("call_locked", (inside,), obj)
    assert info.traceback[-1].name == "inside"  # the traceback was kept
    assert hooks("touch", handle=obj) == 1  # an error is not a fault: no poison


def test_a_fault_inside_a_nested_call_poisons_only_the_inner_object(hooks):
    outer, inner = hooks("new_object"), hooks("new_object")

    def inside():
        with pytest.raises(RuntimeError, match="panic"):
            hooks("fault", (), inner)
        return "ok"

    assert hooks("call_locked", (inside,), outer) == "ok"
    assert hooks("touch", handle=outer) == 1
    raises(RuntimeError, POISONED, hooks, "touch", (), inner)


def test_a_handle_of_another_kind_fails_with_the_host_capsule_error(hooks):
    doc = hooks("compiled_document_stub")
    with pytest.raises(ValueError, match="PyCapsule_GetPointer"):
        hooks("touch", (), doc)
    with pytest.raises(ValueError, match="PyCapsule_GetPointer"):
        hooks("touch", (), object())


# ---- reference counts after failing calls ----


@pytest.mark.parametrize(
    "name, make_args",
    [
        ("no such operation", lambda item: (item,)),
        ("inspect_pdf", lambda item: (item, item)),  # wrong count
        ("inspect_pdf", lambda item: (item,)),  # the item is no str
        ("inspect_template_catalog", lambda item: ([("a", "b"), ("c", item)],)),  # fails deep in a pair list
        ("finalize_stamp_pdf", lambda item: ("a", "b", "c", [(1, 2), (3, item)], 0.0, 0.0)),
        ("audit_contract_wcag20aa_coverage", lambda item: (item,)),  # the item is no iterable of findings
        ("CompiledDocument.stats", lambda item: (item,)),  # the handle is no capsule
    ],
)
def test_failing_calls_leave_reference_counts_unchanged(qw, name, make_args):
    item, handle = object(), object()
    args = make_args(item)
    before = (sys.getrefcount(item), sys.getrefcount(handle), sys.getrefcount(args))
    for _ in range(3):
        with pytest.raises((ValueError, TypeError, RuntimeError)):
            qw._dispatch(handle, name, args)
    assert (sys.getrefcount(item), sys.getrefcount(handle), sys.getrefcount(args)) == before


def test_successful_call_leaves_argument_counts_unchanged_and_returns_a_fresh_result(qw):
    args = ()
    before = sys.getrefcount(args)
    first = qw._dispatch(None, "pdf_profile_catalog", args)
    second = qw._dispatch(None, "pdf_profile_catalog", args)
    assert sys.getrefcount(args) == before
    assert first == second and first is not second
    assert sys.getrefcount(first) == 2  # only our name holds it


# ---- the host version test behind the per-interpreter GIL slot ----


@pytest.mark.parametrize(
    "text, expected",
    [
        ("3.12.0 (main, Oct  2 2023) [GCC]", True),
        ("3.12.1", True),
        ("3.13.0a1", True),
        ("4.0", True),
        ("+3.+12.0", True),
        ("3.11.9 (main)", False),
        ("3.9.18", False),
        ("3.12rc1", False),  # minor part "12rc1"
        ("3", False),
        ("", False),
        (None, False),
        ("3.-12.0", False),
        ("3. 12.0", False),
        ("+.12", False),
        ("4294967296.0", False),  # overflow
        ("4294967295.0", True),
        ("3.", False),
    ],
)
def test_host_version_decides_the_per_interpreter_gil_slot(hooks, text, expected):
    assert hooks("version_at_least_3_12", (text,)) is expected


def test_the_module_imports_in_a_subinterpreter_when_the_host_has_them(qw):
    interpreters = pytest.importorskip("_xxsubinterpreters")
    interp = interpreters.create()
    try:
        import os

        path = os.path.dirname(qw.__file__)
        interpreters.run_string(interp, f"import sys; sys.path.insert(0, {path!r}); import _quirewell")
    finally:
        interpreters.destroy(interp)


def test_nested_lock_conflict_leaves_the_outer_object_unchanged_and_free(qw, tmp_path):
    # "AssetBundle.add" takes the bundle, then the asset inside it; an asset held by another call makes the add
    # fail as busy, and the bundle is released again without the asset.
    bundle = new_bundle_or_skip(qw)
    css = tmp_path / "a.css"
    css.write_text("p{color:red}")
    asset = qw._dispatch(None, "vendored_asset", (str(css), "css", None, True, False))
    seen = []

    def inside():
        with pytest.raises(RuntimeError) as info:
            qw._dispatch(bundle, "AssetBundle.add", (asset,))
        seen.append(str(info.value))
        seen.append(qw._dispatch(bundle, "AssetBundle.assets_info", ()))

    qw._dispatch(asset, "Asset.__qw_test_call_locked", (inside,))
    assert seen == [BUSY, []]
    assert qw._dispatch(bundle, "AssetBundle.add", (asset,)) is None
    assert len(qw._dispatch(bundle, "AssetBundle.assets_info", ())) == 1


def test_take_u64_converts_and_always_releases(qw, hooks):
    for value, want in [(0, 0), (2**32 - 1, 2**32 - 1), (2**32, None), (-1, None), (1.5, None), ("7", None)]:
        before = sys.getrefcount(value)
        assert hooks("take_u64", (value,)) == want, value
        assert sys.getrefcount(value) == before, value
