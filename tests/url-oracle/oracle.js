// Reads one JSON case per line ({"input": text, "base": text or null}) and writes one JSON line
// per case: null when the reference parser fails, otherwise the URL record's parts.
"use strict";
const fs = require("fs");
const whatwg = require("whatwg-url");

const [inputPath, outputPath] = process.argv.slice(2);
const out = [];
for (const line of fs.readFileSync(inputPath, "utf8").split("\n")) {
  if (line === "") continue;
  const { input, base } = JSON.parse(line);
  let baseRecord = null;
  if (base !== null) {
    baseRecord = whatwg.basicURLParse(base);
    if (baseRecord === null) throw new Error("base does not parse: " + base);
  }
  const url = whatwg.basicURLParse(input, { baseURL: baseRecord });
  if (url === null) {
    out.push("null");
    continue;
  }
  out.push(JSON.stringify({
    href: whatwg.serializeURL(url),
    scheme: url.scheme,
    username: url.username,
    password: url.password,
    host: url.host === null ? null : whatwg.serializeHost(url.host),
    port: url.port,
    path: whatwg.serializePath(url),
    opaque: whatwg.hasAnOpaquePath(url),
    query: url.query,
    fragment: url.fragment,
  }));
}
fs.writeFileSync(outputPath, out.join("\n") + "\n");
