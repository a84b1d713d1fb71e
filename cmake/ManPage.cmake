# Writes the sonoq-cli manual page from `sonoq-cli --help` (CLI, OUT, VERSION).
execute_process(COMMAND ${CLI} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "sonoq-cli --help failed")
endif()
string(REPLACE "\\" "\\\\" help "${help}")
string(REGEX REPLACE "\n-" "\n\\\\-" help "${help}")
set(page ".TH SONOQ-CLI 1 \"\" \"Sonoquill ${VERSION}\" \"User Commands\"
.SH NAME
sonoq-cli \\- the tasks of Sonoquill from a terminal
.SH SYNOPSIS
.nf
${help}.fi
.SH DESCRIPTION
Each command prints the status of every file as the program's page does, then
a summary line; \\fB--json\\fR prints one JSON document of the results and the
summary instead, \\fB--json-lines\\fR one JSON object per file. A command that
searches folders says how many of their files it left out as not its kind.
Folders are searched with their subfolders unless \\fB--no-recurse\\fR is given.
.SH EXIT STATUS
0 when every file came out right, 1 when any did not, 2 for bad usage
(lossy also 3 when some files could not be qualified and none was lossy);
130 after SIGINT and 143 after SIGTERM.
.SH SEE ALSO
The manual in /usr/lib/sonoquill/Manual/index.html.
")
get_filename_component(dir ${OUT} DIRECTORY)
file(WRITE ${dir}/sonoq-cli.1 "${page}")
execute_process(COMMAND gzip -9 -n -f ${dir}/sonoq-cli.1 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip failed")
endif()
