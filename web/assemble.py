#!/usr/bin/env python3
"""Puts the page together: the folder of static files that is served as it is, and the single
archive-split.html with the script, the worker and the WebAssembly modules inlined."""
import argparse
import base64
import hashlib
import pathlib
import shutil
import zipfile

# The worker's own scripts, after the module's glue, in the order they need one another.
WORKER_SCRIPTS = ["crc32.js", "spent_blocks.js", "zip_writer.js", "zip_reader.js", "worker.js"]


def source_hash(text):
    digest = hashlib.sha256(text.encode("utf-8")).digest()
    return "'sha256-" + base64.b64encode(digest).decode("ascii") + "'"


def page(template, version, policy, style, script):
    return (template.replace("@VERSION@", version)
            .replace("@CONTENT_SECURITY_POLICY@", policy)
            .replace("@STYLE@", style)
            .replace("@SCRIPT@", script))


def worker_source(source, glue, inlined_module=None, inlined_inflate=None):
    scripts = [glue.read_text()] + [(source / name).read_text() for name in WORKER_SCRIPTS]
    if inlined_module is not None:
        # The modules themselves, which the worker then hands to the glue and compiles instead
        # of fetching them.
        encoded = base64.b64encode(inlined_module.read_bytes()).decode("ascii")
        inflate = base64.b64encode(inlined_inflate.read_bytes()).decode("ascii")
        scripts.insert(0, f"self.archiveSplitModule = '{encoded}';\n"
                       f"self.archiveSplitInflate = '{inflate}';")
    return "\n".join(scripts)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", type=pathlib.Path, required=True)
    parser.add_argument("--module", type=pathlib.Path, required=True,
                        help="the glue of the module that loads archive_split.wasm beside it")
    parser.add_argument("--inflate", type=pathlib.Path, required=True,
                        help="the module of zlib's inflate, archive_split_inflate.wasm")
    parser.add_argument("--version", required=True)
    parser.add_argument("--folder", type=pathlib.Path, required=True)
    parser.add_argument("--single", type=pathlib.Path, required=True)
    parser.add_argument("--release-zip", type=pathlib.Path, required=True)
    args = parser.parse_args()

    template = (args.source / "index.html").read_text()
    script = (args.source / "page.js").read_text()
    style = (args.source / "page.css").read_text()

    if args.folder.exists():
        shutil.rmtree(args.folder)
    args.folder.mkdir(parents=True)
    (args.folder / "index.html").write_text(page(
        template, args.version, "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'",
        '<link rel="stylesheet" href="page.css">', '<script src="page.js"></script>'))
    (args.folder / "page.js").write_text(script)
    (args.folder / "page.css").write_text(style)
    (args.folder / "worker.js").write_text(worker_source(args.source, args.module))
    shutil.copyfile(args.module.with_suffix(".wasm"), args.folder / "archive_split.wasm")
    shutil.copyfile(args.inflate, args.folder / "archive_split_inflate.wasm")

    # The single file: its script and style allowed by their hashes, the worker started from
    # its inlined source, which needs blob: for workers, and nothing else.
    inlined_worker = worker_source(args.source, args.module,
                                   args.module.with_suffix(".wasm"), args.inflate)
    for text in (script, inlined_worker, style):
        if "</script" in text or "</style" in text:
            raise SystemExit("a script or the style would end its element early")
    policy = (f"default-src 'self'; script-src {source_hash(script)} 'wasm-unsafe-eval'; "
              f"style-src {source_hash(style)}; worker-src blob:")
    args.single.write_text(page(
        template, args.version, policy, f"<style>{style}</style>",
        f'<script type="text/plain" id="worker-source">{inlined_worker}</script>\n'
        f"<script>{script}</script>"))

    # The release's folder of the page, its files in a folder named like the .zip.
    top = args.release_zip.name.removesuffix(".zip")
    with zipfile.ZipFile(args.release_zip, "w", zipfile.ZIP_DEFLATED) as release:
        for path in sorted(args.folder.iterdir()):
            release.write(path, f"{top}/{path.name}")


if __name__ == "__main__":
    main()
