# Writes a bash completion for a tool from its --help: every --option named
# there, and the subcommands of the "  NAME WORD ..." usage lines.
# cmake -DTOOL=path -DNAME=name -DOUTPUT=file -P BashCompletion.cmake
execute_process(COMMAND ${TOOL} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TOOL} --help failed")
endif()
string(REGEX MATCHALL "--[a-z][a-z-]*[a-z]" options "${help}")
list(REMOVE_DUPLICATES options)
# "--opt=value or --opt value" names the convention, not an option.
list(REMOVE_ITEM options --opt)
list(SORT options)
string(REGEX MATCHALL "\n  ${NAME} [a-z][a-z-]*" usages "${help}")
set(commands)
foreach(usage ${usages})
  string(REGEX REPLACE ".* " "" command "${usage}")
  list(APPEND commands ${command})
endforeach()
list(REMOVE_DUPLICATES commands)
list(JOIN options " " options)
list(JOIN commands " " commands)
string(REPLACE "-" "_" function "_${NAME}")
file(WRITE ${OUTPUT} "# bash completion for ${NAME}, generated from its --help
${function}() {
  local current=\${COMP_WORDS[COMP_CWORD]}
  local commands=\"${commands}\"
  if [[ \$COMP_CWORD -eq 1 && -n \$commands && \$current != -* ]]; then
    COMPREPLY=(\$(compgen -W \"\$commands\" -- \"\$current\"))
  elif [[ \$current == -* ]]; then
    COMPREPLY=(\$(compgen -W \"${options} -o -q -v -h\" -- \"\$current\"))
  else
    COMPREPLY=(\$(compgen -f -- \"\$current\"))
  fi
}
complete -o filenames -F ${function} ${NAME}
")
