# cmake -DMARKDOWN=markdown_py -DIN=page.md -DOUT=page.html -P help_page.cmake
# One self-contained HTML page from a Markdown page.
execute_process(COMMAND ${MARKDOWN} -e utf-8 -o html -x tables -x fenced_code -x sane_lists ${IN}
  OUTPUT_VARIABLE body RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "markdown_py failed on ${IN}")
endif()
string(REGEX MATCH "<h1>[^<]*</h1>" heading "${body}")
string(REGEX REPLACE "</?h1>" "" title "${heading}")
file(WRITE ${OUT} "<!DOCTYPE html>
<html lang=\"en\">
<head>
<meta charset=\"utf-8\">
<title>${title}</title>
<style>
body { font-family: sans-serif; max-width: 46em; margin: 2em auto; padding: 0 1em; line-height: 1.45; color: #222; }
code, pre { font-family: monospace; background: #f3f3f3; }
pre { padding: 0.6em; overflow-x: auto; }
table { border-collapse: collapse; }
th, td { border: 1px solid #bbb; padding: 0.2em 0.5em; text-align: left; vertical-align: top; }
h1, h2, h3 { color: #2a4d69; }
</style>
</head>
<body>
${body}
</body>
</html>
")
