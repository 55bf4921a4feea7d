#!/usr/bin/env python3
"""Runs the workflow: snakemake with this folder's Snakefile and the options
given, once every config file named by --configfile has been read. Snakemake
reads those files before the Snakefile's own checks can run, and meets a YAML
syntax error with its whole traceback; here it is one line naming the file,
the line and the column, and no job starts.

    python3 workflow/run.py --configfile my_config.yaml --cores 8 [snakemake options]
"""

import os
import sys

import yaml


def config_files(args):
    """The files that --configfile (or --configfiles) names in snakemake's
    arguments: every argument after it up to the next option."""
    files = []
    i = 0
    while i < len(args):
        arg = args[i]
        if arg in ("--configfile", "--configfiles"):
            i += 1
            while i < len(args) and not args[i].startswith("-"):
                files.append(args[i])
                i += 1
            continue
        if arg.startswith("--configfile=") or arg.startswith("--configfiles="):
            files.append(arg.split("=", 1)[1])
        i += 1
    return files


def check_yaml(path):
    """None when path reads as YAML, else the one line that says why not."""
    try:
        with open(path, encoding="utf-8") as f:
            config = yaml.full_load(f)
        if config is not None and not isinstance(config, dict):
            return f"config: {path}: the file must hold entries (key: value) at its top level"
    except OSError as e:
        return f"config: {path}: {e.strerror}"
    except UnicodeDecodeError:
        return f"config: {path}: not UTF-8 text"
    except yaml.MarkedYAMLError as e:
        mark = e.problem_mark or e.context_mark
        where = f" line {mark.line + 1}, column {mark.column + 1}" if mark is not None else ""
        problem = e.problem or e.context or "not valid YAML"
        return f"config: {path}{where}: {problem} (a YAML syntax error)"
    except yaml.YAMLError as e:
        return f"config: {path}: not valid YAML ({str(e).splitlines()[0]})"
    return None


def main(args):
    for path in config_files(args):
        problem = check_yaml(path)
        if problem is not None:
            sys.stderr.write(problem + "\n")
            return 1
    snakefile = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Snakefile")
    os.execvp("snakemake", ["snakemake", "-s", snakefile] + args)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
