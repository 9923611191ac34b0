"""Asset bundles and assets through _dispatch: items, dict keys, messages and locks."""

import http.server
import struct
import threading

import pytest


def new_bundle(qw):
    return qw._dispatch(None, "AssetBundle.new", ())


def add_file(qw, bundle, path, kind, name=None, trusted=False, remote=False):
    return qw._dispatch(bundle, "AssetBundle.add_file", (str(path), kind, name, trusted, remote))


def tiny_font(ps_name):
    """The smallest font the registry accepts: head, hhea, maxp and a name table with a PostScript name."""
    name = ps_name.encode("utf-16-be")
    tables = {
        b"head": bytes(12) + struct.pack(">IHH", 0x5F0F3CF5, 0, 1000) + bytes(34),
        b"hhea": bytes(36),
        b"maxp": struct.pack(">IH", 0x5000, 1),
        b"name": struct.pack(">HHH", 0, 1, 18) + struct.pack(">HHHHHH", 3, 1, 0x409, 6, len(name), 0) + name,
    }
    offset = 12 + 16 * len(tables)
    header = struct.pack(">IHHHH", 0x00010000, len(tables), 0, 0, 0)
    body = b""
    for tag, data in tables.items():
        header += tag + struct.pack(">III", 0, offset + len(body), len(data))
        body += data + bytes(-len(data) % 4)
    return header + body


def test_bundle_round_trip(qw, tmp_path):
    (tmp_path / "a.css").write_text("a{}")
    (tmp_path / "b.css").write_bytes(b"b{}\xff")
    (tmp_path / "logo.png").write_bytes(b"\x89PNG\r\n\x1a\n")
    (tmp_path / "Face.TTF").write_bytes(tiny_font("Face-Regular"))
    bundle = new_bundle(qw)
    asset = add_file(qw, bundle, tmp_path / "a.css", " CSS ")
    add_file(qw, bundle, tmp_path / "logo.png", "image", "Logo", True)
    add_file(qw, bundle, tmp_path / "b.css", "css")
    add_file(qw, bundle, tmp_path / "Face.TTF", "Font")
    assert qw._dispatch(bundle, "AssetBundle.css", ()) == "a{}\n\nb{}\ufffd"
    info = qw._dispatch(bundle, "AssetBundle.assets_info", ())
    assert info[0] == {"name": "a.css", "kind": "css", "bytes": 3, "trusted": False, "source": str(tmp_path / "a.css")}
    assert list(info[0]) == ["name", "kind", "bytes", "trusted", "source"]
    assert info[1]["name"] == "Logo" and info[1]["kind"] == "image" and info[1]["trusted"] is True
    assert info[3]["font"] == "Face-Regular"
    assert qw._dispatch(asset, "Asset.info", ()) == info[0]

    # "AssetBundle.add" appends a copy of an asset capsule; the capsule stays usable.
    other = new_bundle(qw)
    assert qw._dispatch(other, "AssetBundle.add", (asset,)) is None
    assert qw._dispatch(other, "AssetBundle.assets_info", ()) == [info[0]]
    assert qw._dispatch(asset, "Asset.info", ())["name"] == "a.css"


def test_vendored_asset_and_concat(qw, tmp_path):
    (tmp_path / "x.svg").write_text("<svg/>")
    asset = qw._dispatch(None, "vendored_asset", (str(tmp_path / "x.svg"), "svg", None, False, False))
    assert qw._dispatch(asset, "Asset.info", ())["kind"] == "svg"
    assert qw._dispatch(None, "concat_css", (["a", "", "b"],)) == "a\n\nb"
    assert qw._dispatch(None, "concat_css", (iter(["x"]),)) == "x"


@pytest.mark.parametrize(
    "path,kind,remote,error,message",
    [
        ("x.png", "picture", False, ValueError, "unknown asset kind: picture (expected css|font|image|pdf|svg|other)"),
        ("fonts/Inter.WOFF2", "font", False, ValueError, "unsupported font format (expected .ttf or .otf)"),
        ("https://example.invalid/a/", "image", False, ValueError, "remote asset disabled (set remote=True to fetch)"),
        ("/nonexistent/a.png", "image", False, ValueError, "No such file or directory"),
        ("HTTP://h/a.png", "image", False, ValueError, "No such file or directory"),
        ("/dev/null", "css", False, ValueError, "asset path is not a regular file (a device or special file)"),
    ],
)
def test_add_file_errors_leave_bundle_unchanged(qw, path, kind, remote, error, message):
    bundle = new_bundle(qw)
    with pytest.raises(error) as caught:
        add_file(qw, bundle, path, kind, remote=remote)
    assert str(caught.value) == message
    assert qw._dispatch(bundle, "AssetBundle.assets_info", ()) == []


def test_content_checks(qw, tmp_path):
    bundle = new_bundle(qw)
    (tmp_path / "bad.ttf").write_bytes(b"not a font")
    with pytest.raises(ValueError, match=r"^invalid font data \(unable to parse\)$"):
        add_file(qw, bundle, tmp_path / "bad.ttf", "font")
    pikepdf = pytest.importorskip("pikepdf")
    pdf = pikepdf.new()
    pdf.add_blank_page()
    pdf.save(tmp_path / "p.pdf", min_version="1.5")
    pdf.save(tmp_path / "e.pdf", encryption=pikepdf.Encryption(owner="o", user=""))
    with pytest.raises(ValueError, match="^encrypted pdf assets are not supported$"):
        add_file(qw, bundle, tmp_path / "e.pdf", "pdf")
    info = qw._dispatch(add_file(qw, bundle, tmp_path / "p.pdf", "pdf"), "Asset.info", ())
    assert (info["pdf_version"], info["page_count"], info["encrypted"]) == ("1.5", 1, False)


def test_item_checks_and_names(qw):
    with pytest.raises(ValueError, match=r"^expected a 0-item sequence, got 1 items$"):
        qw._dispatch(None, "AssetBundle.new", (1,))
    bundle = new_bundle(qw)
    with pytest.raises(ValueError, match=r"^expected a 5-item sequence, got 1 items$"):
        qw._dispatch(bundle, "AssetBundle.add_file", ("x",))
    with pytest.raises(TypeError, match="^expected bool$"):
        qw._dispatch(bundle, "AssetBundle.add_file", ("x", "css", None, 1, False))
    with pytest.raises(ValueError, match="^unknown AssetBundle operation: AssetBundle.remove$"):
        qw._dispatch(bundle, "AssetBundle.remove", ())
    with pytest.raises(ValueError, match="^unknown QuireWell native operation: assetbundle.new$"):
        qw._dispatch(None, "assetbundle.new", ())
    with pytest.raises(ValueError):  # the host's capsule error
        qw._dispatch(bundle, "Asset.info", ())
    assert qw._dispatch(bundle, "AssetBundle.css", ()) == ""  # still usable


def test_busy_asset_is_refused_and_bundle_unchanged(qw, tmp_path):
    (tmp_path / "a.css").write_text("a{}")
    asset = qw._dispatch(None, "vendored_asset", (str(tmp_path / "a.css"), "css", None, False, False))
    bundle = new_bundle(qw)
    seen = []

    def inside():
        with pytest.raises(RuntimeError) as caught:
            qw._dispatch(bundle, "AssetBundle.add", (asset,))
        seen.append(str(caught.value))
        return "done"

    assert qw._dispatch(asset, "Asset.__qw_test_call_locked", (inside,)) == "done"
    assert seen == ["Quirewell native object is already in use by another call"]
    assert qw._dispatch(bundle, "AssetBundle.assets_info", ()) == []
    assert qw._dispatch(bundle, "AssetBundle.add", (asset,)) is None  # both locks were released


def test_fault_poisons_only_that_bundle(qw):
    poisoned, healthy = new_bundle(qw), new_bundle(qw)
    with pytest.raises(RuntimeError):
        qw._dispatch(poisoned, "AssetBundle.__qw_test_fault", ())
    with pytest.raises(RuntimeError, match="^Quirewell native object is unavailable after a previous panic$"):
        qw._dispatch(poisoned, "AssetBundle.css", ())
    assert qw._dispatch(healthy, "AssetBundle.css", ()) == ""


@pytest.fixture
def http_server(tmp_path, monkeypatch):
    # A local server only: make sure no proxy setting sends the request elsewhere.
    for var in ("http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
        monkeypatch.delenv(var, raising=False)
    monkeypatch.setenv("no_proxy", "127.0.0.1")
    (tmp_path / "a.css").write_text("p{}")

    class Quiet(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=str(tmp_path), **kwargs)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Quiet)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield f"http://127.0.0.1:{server.server_address[1]}"
    server.shutdown()


def test_remote_assets(qw, http_server):
    assert qw._dispatch(None, "fetch_asset", (http_server + "/a.css",)) == b"p{}"
    bundle = new_bundle(qw)
    asset = add_file(qw, bundle, http_server + "/a.css", "css", remote=True)
    assert qw._dispatch(asset, "Asset.info", ())["source"] == http_server + "/a.css"
    assert qw._dispatch(bundle, "AssetBundle.css", ()) == "p{}"
    with pytest.raises(Exception) as caught:  # urllib's own HTTPError passes through unchanged
        qw._dispatch(None, "fetch_asset", (http_server + "/missing",))
    assert type(caught.value).__module__.startswith("urllib")
