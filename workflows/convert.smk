# HEKA recordings into NWB files with `velmora convert`, one job per recording, on one machine or
# unchanged on a Slurm cluster:
#
#   snakemake -s workflows/convert.smk --cores 8 --config inputs=recordings out=nwb
#   snakemake -s workflows/convert.smk --jobs 200 --cluster "sbatch -c 1 --mem=512M" \
#             --config inputs=recordings out=nwb                       (Snakemake 7)
#   snakemake -s workflows/convert.smk --jobs 200 --executor slurm ...   (Snakemake 8 and later)
#
# config: inputs  a folder (its recordings, searched recursively: PatchMaster and PULSE .dat,
#                 X-Chart .tree) or a text file of recording paths, one a line
#         out     the folder of the NWB files and their JSON sidecars (default: nwb)
#         velmora the program (default: velmora on PATH)
#         timezone  the rig's IANA time zone (default: the converting machine's)
#         compress  true for gzip in chunks
# Each recording BASE.dat gives OUT/BASE.nwb and OUT/BASE.nwb.json; two recordings of one base
# name stop the workflow before anything runs. A recording converted before by the same
# Velmora version is left as it is (--skip-existing), so a re-run converts only what changed.
import os
import shlex

INPUTS = config.get("inputs", "recordings")
OUT = config.get("out", "nwb")
VELMORA = config.get("velmora", "velmora")
FLAGS = []
if config.get("timezone"):
    FLAGS += ["--timezone", str(config["timezone"])]
if str(config.get("compress", "false")).lower() in ("1", "true", "yes"):
    FLAGS.append("--compress")
SUFFIXES = (".dat", ".tree")


def recordings(where):
    if os.path.isfile(where):
        with open(where, encoding="utf-8") as fh:
            return [line.strip() for line in fh if line.strip() and not line.startswith("#")]
    found = []
    for folder, _, files in os.walk(where):
        found += [os.path.join(folder, f) for f in files if f.lower().endswith(SUFFIXES) and not f.startswith(".")]
    return sorted(found)


SOURCES = {}
for path in recordings(INPUTS):
    base = os.path.splitext(os.path.basename(path))[0]
    if base in SOURCES:
        raise WorkflowError(f"{SOURCES[base]} and {path} would both write {OUT}/{base}.nwb")
    SOURCES[base] = path


rule all:
    input:
        expand(os.path.join(OUT, "{base}.nwb"), base=sorted(SOURCES)),


rule convert:
    input:
        lambda wc: SOURCES[wc.base],
    output:
        nwb=os.path.join(OUT, "{base}.nwb"),
        sidecar=os.path.join(OUT, "{base}.nwb.json"),
    params:
        command=lambda wc: " ".join(shlex.quote(a) for a in
                                    [VELMORA, "convert", "--jobs", "1", "--skip-existing", "--out", OUT] + FLAGS),
    resources:
        mem_mb=256,
    threads: 1
    shell:
        "{params.command} {input:q}"
