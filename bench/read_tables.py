"""Benchmark and survey of the table reader: speed and memory, and every bad input.

Not a test.  Two reports, in Markdown:

    python bench/read_tables.py timing --old /tmp/old_tables/python
    python bench/read_tables.py bad-inputs

``timing`` writes a 1,000,000-row single-column CSV and a 100,000 x 10 CSV
(and the first as .npy, for reference) and reads each in a fresh process,
``--repeats`` times in turn, with the reader of this tree and, given
``--old``, with the reader of an older tree's python/ folder
(``tavrik.signal_files.read_signal``, from before tables were read by
pandas).  It prints medians of the reading time, of the process's peak
resident memory, and of that peak's growth over the process after its
imports, beside the array's own size.

``bad-inputs`` makes each bad or awkward input people have tried (dated
first columns, numeric time, NA tokens, dialects, encodings, damaged files,
devices, batches with failures, unwritable pictures, misfit options) and
prints what ``tavrik segment`` writes on stderr for each and its exit
status.  Series of the TCPD dataset are used where the dataset is found
(``bench/tcpd_data.py``), converted to the CSV a person has: a date
column, then values.
"""

import argparse
import json
import os
import site
import statistics
import subprocess
import sys
import tempfile

import numpy as np

#: The reading step run in a fresh process: prints time, peak memory and array size.
CHILD = r"""
import json, resource, sys, time
which, path = sys.argv[1], sys.argv[2]
if which == "old":  # run without site, so that the older tree's tavrik is the one found
    from tavrik.signal_files import read_signal
    read = lambda p: read_signal(p)[0]
else:
    import pandas
    from tavrik.cli.files import read_table
    read = lambda p: read_table(p).values
kb = lambda: resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
before = kb()
start = time.perf_counter()
values = read(path)
seconds = time.perf_counter() - start
print(json.dumps({"seconds": seconds, "peak_mb": kb() / 1024, "growth_mb": (kb() - before) / 1024,
                  "array_mb": values.nbytes / 2**20, "shape": list(values.shape)}))
"""


def write_inputs(folder, seed=0):
    """The benchmark files: {label: path}."""
    rng = np.random.default_rng(seed)
    single = np.round(rng.standard_normal(1_000_000), 6)
    wide = np.round(rng.standard_normal((100_000, 10)), 6)
    paths = {
        "1,000,000 x 1 CSV": os.path.join(folder, "single.csv"),
        "100,000 x 10 CSV": os.path.join(folder, "wide.csv"),
        "1,000,000 x 1 .npy": os.path.join(folder, "single.npy"),
        "1,000,000 x 1 CSV, dated": os.path.join(folder, "dated.csv"),
    }
    np.savetxt(paths["1,000,000 x 1 CSV"], single, fmt="%.6f", header="value", comments="")
    np.savetxt(
        paths["100,000 x 10 CSV"],
        wide,
        fmt="%.6f",
        delimiter=",",
        header=",".join(f"c{j}" for j in range(10)),
        comments="",
    )
    np.save(paths["1,000,000 x 1 .npy"], single)
    seconds = np.datetime64("2020-01-01T00:00:00") + np.arange(single.size).astype("m8[s]")
    with open(paths["1,000,000 x 1 CSV, dated"], "w") as handle:
        handle.write("timestamp,value\n")
        handle.writelines(f"{str(t).replace('T', ' ')},{v:.6f}\n" for t, v in zip(seconds, single))
    return paths


def measure(which, path, old):
    """One reading in a fresh process.  The older tree's reader runs without the site
    module, which would put this tree's editable install first, on this Python's
    packages."""
    command, env = [sys.executable], None
    if which == "old":
        command.append("-S")
        env = {**os.environ, "PYTHONPATH": os.pathsep.join([old] + site.getsitepackages())}
    out = subprocess.run(
        command + ["-c", CHILD, which, path], capture_output=True, text=True, check=True, env=env
    )
    return json.loads(out.stdout)


def timing(args):
    with tempfile.TemporaryDirectory() as folder:
        paths = write_inputs(folder)
        readers = ["new"] + (["old"] if args.old else [])
        runs = {(label, which): [] for label in paths for which in readers}
        for _ in range(args.repeats):  # in turn, so the machine's load falls on all alike
            for label, path in paths.items():
                for which in readers:
                    if which == "old" and path.endswith("dated.csv"):  # dates it cannot read
                        continue
                    runs[label, which].append(measure(which, path, args.old))
        print(
            f"load: {os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f} "
            f"{os.getloadavg()[2]:.2f}; medians of {args.repeats} runs, each in a fresh "
            f"process\n"
        )
        print(
            "| file | size | reader | seconds | peak RSS (MB) | growth while reading (MB) "
            "| array (MB) |"
        )
        print("|---|---|---|---|---|---|---|")
        for (label, which), results in runs.items():
            if not results:
                continue
            median = {
                key: statistics.median(r[key] for r in results)
                for key in ("seconds", "peak_mb", "growth_mb")
            }
            size = os.path.getsize(paths[label]) / 2**20
            name = "before (hand-written)" if which == "old" else "after (pandas)"
            print(
                f"| {label} | {size:.1f} MB | {name} | {median['seconds']:.3f} | "
                f"{median['peak_mb']:.0f} | {median['growth_mb']:.0f} | "
                f"{results[0]['array_mb']:.1f} |"
            )
        for label in paths:
            if runs.get((label, "old")):
                ratio = statistics.median(
                    r["seconds"] for r in runs[label, "old"]
                ) / statistics.median(r["seconds"] for r in runs[label, "new"])
                grow = statistics.median(r["growth_mb"] for r in runs[label, "old"]) / max(
                    statistics.median(r["growth_mb"] for r in runs[label, "new"]), 1
                )
                print(
                    f"\n{label}: before/after time {ratio:.1f}x, memory growth {grow:.1f}x", end=""
                )
        print()


def tcpd_csvs(folder):
    """TCPD series as dated CSVs, {name: file name}; empty without the dataset."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from tcpd_data import dataset_root

    try:
        root = dataset_root()
    except FileNotFoundError:
        return {}
    written = {}
    for name in (
        "brent_spot",
        "run_log",
        "businv",
        "seatbelts",
        "lga_passengers",
        "uk_coal_employ",
    ):
        with open(os.path.join(root, "series", f"{name}.json")) as handle:
            document = json.load(handle)
        time = document["time"]
        stamps = time.get("raw") or time["index"]
        head = "date" if time.get("type") == "string" else "year"
        rows = [
            ",".join(
                [head]
                + [
                    f'"{s["label"]}"' if "," in s["label"] else s["label"]
                    for s in document["series"]
                ]
            )
        ]
        for i, stamp in enumerate(stamps):
            values = ["" if s["raw"][i] is None else repr(s["raw"][i]) for s in document["series"]]
            rows.append(",".join([str(stamp)] + values))
        written[name] = f"{name}.csv"
        with open(os.path.join(folder, written[name]), "w") as handle:
            handle.write("\n".join(rows) + "\n")
    return written


def bad_input_files(folder):
    """Write the awkward inputs; returns [(case, argument list)]."""
    rng = np.random.default_rng(1)

    def put(name, content, encoding="utf-8"):
        data = content if isinstance(content, bytes) else content.encode(encoding)
        with open(os.path.join(folder, name), "wb") as handle:
            handle.write(data)
        return name

    levels = np.r_[np.zeros(100), np.full(101, 3.0), np.zeros(99)] + 0.3 * rng.standard_normal(300)
    seconds = put(
        "seconds.csv", "t,value\n" + "".join(f"{0.5 * i:g},{v:.4f}\n" for i, v in enumerate(levels))
    )
    plain = put("plain.csv", "value\n" + "".join(f"{v:.4f}\n" for v in levels))
    tcpd = tcpd_csvs(folder)
    cases = []
    for name in ("brent_spot", "businv", "run_log", "seatbelts", "lga_passengers"):
        if name in tcpd:
            cases.append((f"TCPD {name}: a date or timestamp first column", [tcpd[name]]))
    if "brent_spot" in tcpd:
        cases.append(
            (
                "--columns naming the value column",
                [tcpd["brent_spot"], "--columns", "Dollars/Barrel"],
            )
        )
    cases.append(("numeric time column t (seconds); truth 100 201", [seconds]))
    cases.append(("the same with --time none: t becomes data", [seconds, "--time", "none"]))
    if "uk_coal_employ" in tcpd:
        cases.append(("TCPD uk_coal_employ: years 1914 then 1919, gaps", [tcpd["uk_coal_employ"]]))
        cases.append(
            (
                "... with --missing interpolate (in time)",
                [tcpd["uk_coal_employ"], "--missing", "interpolate"],
            )
        )
    cases += [
        (
            "NA, N/A, null as missing values",
            [put("na.csv", "v\n1\n1\nNA\n1\nN/A\n5\nnull\n5\n5\n")],
        ),
        (
            "... with --missing interpolate",
            ["na.csv", "--missing", "interpolate", "--segments", "2"],
        ),
        ("semicolon-separated", [put("semicolons.csv", "a;b\n" + "0;0\n" * 5 + "1;1\n" * 5)]),
        ("Latin-1 header", [put("latin1.csv", "Température\n" + "1\n" * 5 + "4\n" * 5, "latin-1")]),
        (
            "UTF-16 with byte-order mark",
            [put("utf16.csv", "Pace\n" + "1\n" * 5 + "4\n" * 5, "utf-16")],
        ),
        (
            "Excel's sep=, first line",
            [put("excel.csv", "sep=,\na,b\n" + "1,2\n" * 5 + "3,4\n" * 5)],
        ),
        (
            'thousands separators "1,000"',
            [put("thousands.csv", "sales\n" + '"1,000"\n' * 5 + '"2,500"\n' * 5)],
        ),
        (
            "a trailing comma on every line",
            [put("trailing.csv", "a,b,\n" + "1,2,\n" * 5 + "3,4,\n" * 5)],
        ),
        (
            "a header of numbers 1990,1991",
            [put("years.csv", "1990,1991\n" + "0.5,1.5\n" * 5 + "2.25,3.5\n" * 5)],
        ),
        (
            "a mistyped date among dates",
            [put("mistyped.csv", "date,v\n2000-01-04,1\n2000-13-45,2\n2000-01-06,3\n")],
        ),
        (
            "timestamps across the end of summer time (+02:00, then +01:00)",
            [
                put(
                    "summer.csv",
                    "when,v\n"
                    + "".join(
                        f"2018-10-28 {h:02d}:{m:02d}{z},{int(i >= 6)}\n"
                        for i, (h, m, z) in enumerate(
                            [
                                (1, 30, "+02:00"),
                                (1, 45, "+02:00"),
                                (2, 0, "+02:00"),
                                (2, 15, "+02:00"),
                                (2, 30, "+02:00"),
                                (2, 45, "+02:00"),
                                (2, 0, "+01:00"),
                                (2, 15, "+01:00"),
                                (2, 30, "+01:00"),
                                (2, 45, "+01:00"),
                                (3, 0, "+01:00"),
                                (3, 15, "+01:00"),
                            ]
                        )
                    ),
                ),
                "--segments",
                "2",
                "--min-size",
                "2",
            ],
        ),
        (
            "random bytes named .csv",
            [put("noise.csv", bytes(rng.integers(1, 256, 400, dtype=np.uint8)))],
        ),
        ("an empty .npy", [put("empty.npy", b"")]),
    ]
    archive = os.path.join(folder, "archive.npz")
    np.savez(archive, a=np.arange(10.0))
    os.replace(archive, os.path.join(folder, "archive.npy"))
    cases += [
        (".npz renamed .npy", ["archive.npy"]),
        (
            "a field over 131,072 characters",
            [put("huge_field.csv", "v\n1\n2\n" + "7" * 140_000 + "\n")],
        ),
        (
            "--columns 3 on a three-column file",
            [put("three.csv", "a,b,c\n" + "1,2,3\n" * 6), "--columns", "3"],
        ),
    ]
    os.makedirs(os.path.join(folder, "batch", "empty"), exist_ok=True)
    os.makedirs(os.path.join(folder, "nothing"), exist_ok=True)
    for name, content in (
        ("a.csv", "v\n" + "1\n" * 10 + "5\n" * 10),
        ("b.npy", b""),
        ("c.csv", "v\n" + "0\n" * 10 + "2\n" * 10),
    ):
        put(os.path.join("batch", name), content)
    cases += [
        ("batch, --format text: a failing file among good ones", ["batch", "--format", "text"]),
        ("batch with an empty directory", ["batch/a.csv", "nothing", "--format", "jsonl"]),
        ("/dev/zero", ["/dev/zero"]),
        ("--plot into a missing directory", [plain, "--plot", "/nonexistent/x.png"]),
        ("--plot of an unknown format", [plain, "--plot", "out.xyz"]),
        (
            "--segments 301 --method binseg on 300 observations",
            [plain, "--segments", "301", "--method", "binseg"],
        ),
        ("--penalty -1", [plain, "--penalty", "-1"]),
        (
            "--segments 61 --method restricted",
            [plain, "--segments", "61", "--method", "restricted"],
        ),
        (
            "--method restricted --jump 299 --segments 3",
            [plain, "--method", "restricted", "--jump", "299", "--segments", "3"],
        ),
        ("one observation", [put("one.csv", "v\n1\n")]),
    ]
    return cases


#: Runs the command with matplotlib hidden, as where it is not installed.
WITHOUT_MATPLOTLIB = (
    "import sys; sys.modules['matplotlib'] = None; "
    "from tavrik.cli.command import main; sys.exit(main(sys.argv[1:]))"
)


def run(command, folder, with_stdout):
    """(stderr lines joined, exit status); stdout too where asked, else its last line
    (the change times or points) on success or where stderr is empty."""
    out = subprocess.run(command, cwd=folder, capture_output=True, text=True, timeout=120)
    lines = [line for line in out.stderr.splitlines() if line.strip()]
    printed = out.stdout.strip().splitlines()
    if with_stdout:
        lines += ["(stdout) " + line[:100] for line in printed]
    elif printed and (out.returncode == 0 or not lines):
        lines.append("(stdout) " + printed[-1][:100])
    return " / ".join(lines), out.returncode


def cell(text):
    return text.replace("|", "\\|")


def bad_inputs(args):
    tavrik = [sys.executable, "-m", "tavrik"]
    with tempfile.TemporaryDirectory() as folder:
        commands = [
            (case, tavrik + ["segment"] + arguments, "tavrik segment " + " ".join(arguments))
            for case, arguments in bad_input_files(folder)
        ]
        commands += [
            (
                "matplotlib missing",
                [
                    sys.executable,
                    "-c",
                    WITHOUT_MATPLOTLIB,
                    "segment",
                    "plain.csv",
                    "--plot",
                    "x.png",
                ],
                "tavrik segment plain.csv --plot x.png (matplotlib hidden)",
            ),
            (
                "demo --out into a missing directory",
                tavrik + ["demo", "--out", "/nonexistent/x.png"],
                "tavrik demo --out /nonexistent/x.png",
            ),
            ("--version", tavrik + ["--version"], "tavrik --version"),
        ]
        print("| case | command | stderr (lines joined by ' / ') | exit |")
        print("|---|---|---|---|")
        for case, command, shown in commands:
            text, status = run(command, folder, case.startswith("batch"))
            print(f"| {cell(case)} | `{cell(shown)}` | {cell(text)} | {status} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    reports = parser.add_subparsers(dest="report", required=True)
    timed = reports.add_parser("timing", help="reading time and peak memory")
    timed.add_argument("--old", help="python/ folder of an older tree to compare with")
    timed.add_argument("--repeats", type=int, default=5)
    reports.add_parser("bad-inputs", help="what each bad input prints")
    args = parser.parse_args()
    {"timing": timing, "bad-inputs": bad_inputs}[args.report](args)


if __name__ == "__main__":
    main()
