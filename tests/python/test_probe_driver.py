def test_probe_reads_stdin_and_files_byte_exactly(probe, tmp_path):
    data = bytes(range(256)) * 300
    assert probe("cat", input=data).stdout == data
    path = tmp_path / "in.bin"
    path.write_bytes(data)
    assert probe("cat", path).stdout == data


def test_probe_fails_with_a_message_on_bad_input(probe, tmp_path):
    missing = probe("cat", tmp_path / "missing", check=False)
    assert missing.returncode != 0
    assert b"cannot open" in missing.stderr
    unknown = probe("no-such-command", check=False)
    assert unknown.returncode != 0
    assert b"unknown command" in unknown.stderr
