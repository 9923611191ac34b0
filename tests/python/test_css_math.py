"""The math reader against Python's own arithmetic: random expressions over numbers with +, -, *, / and parentheses,
wrapped in calc() and the other math functions, evaluated by `qw-probe css-math` and by Python in double precision.
The reader works in single precision, so results are compared with a relative tolerance."""

import math
import random

import pytest


def evaluate(probe, texts):
    out = probe("css-math", input=("\n".join(texts) + "\n").encode()).stdout.decode().splitlines()
    assert len(out) == len(texts)
    return out


def random_expression(rng, depth=0):
    if depth > 3 or rng.random() < 0.3:
        return f"{rng.uniform(0.5, 20):.3f}"
    op = rng.choice(["+", "-", "*", "/"])
    left, right = random_expression(rng, depth + 1), random_expression(rng, depth + 1)
    form = rng.choice(["({} {} {})", "calc({} {} {})", "{}{}{}"]) if op in "*/" else rng.choice(["({} {} {})", "calc({} {} {})"])
    return form.format(left, op, right)


def test_arithmetic_matches_python(probe):
    rng = random.Random(3)
    texts, wants = [], []
    for _ in range(400):
        expr = random_expression(rng)
        try:
            want = eval(expr.replace("calc", ""))  # noqa: S307 - our own generated arithmetic
        except ZeroDivisionError:
            continue
        if abs(want) > 1e30:
            continue
        texts.append(f"calc({expr})")
        wants.append(want)
    for text, want, got in zip(texts, wants, evaluate(probe, texts)):
        kind, _, value = got.partition(" ")
        assert kind == "number", (text, got)
        assert float(value) == pytest.approx(want, rel=1e-4, abs=1e-4), text


def test_functions_match_python(probe):
    cases = {
        "min(3, 1, 2)": 1.0, "max(3, 1, 2)": 3.0, "clamp(1, 5, 3)": 3.0, "round(nearest, 2.5, 1)": 3.0,
        "round(down, -2.5, 1)": -3.0, "mod(-7, 3)": -7 % 3, "rem(-7, 3)": math.fmod(-7, 3), "pow(2, 10)": 1024.0,
        "sqrt(2)": math.sqrt(2), "hypot(3, 4)": 5.0, "log(8, 2)": 3.0, "exp(1)": math.e, "abs(-4)": 4.0,
        "sign(-2)": -1.0, "sin(pi / 6)": 0.5, "cos(0)": 1.0, "tan(45deg)": 1.0, "calc(2 * pi)": 2 * math.pi,
    }
    texts = list(cases)
    for text, got in zip(texts, evaluate(probe, texts)):
        kind, _, value = got.partition(" ")
        assert kind == "number", (text, got)
        assert float(value) == pytest.approx(cases[text], rel=1e-5, abs=1e-6), text


def test_lengths_and_failures(probe):
    got = evaluate(probe, ["calc(10px + 2em - 50%)", "min(10px, 20px)", "calc(1 / 0)", "calc(1px + 1)",
                           "calc(" * 40 + "1" + ")" * 40, "asin(2)", "calc(infinity + infinity)"])
    assert got[0] == "sum 7.5 -0.5 2 0"
    assert got[1] == "sum 7.5 0 0 0"
    assert got[2:6] == ["none"] * 4
    # Sums of plain numbers may overflow inside an expression; every reader that stores a value refuses them.
    assert got[6] == "number inf"
