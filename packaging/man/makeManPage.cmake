# Writes a gzip-compressed manual page from a document of docs/: its own
# NAME section, then the document without its title line, its "##" headings
# becoming the page's sections.
file(READ ${NAME_PART} namePart)
file(READ ${SOURCE} document)
string(REGEX REPLACE "^# [^\n]*\n" "" document "${document}")
file(WRITE ${OUTPUT}.md "${namePart}${document}")
execute_process(
  COMMAND ${PANDOC} --from markdown-smart --to man --standalone --shift-heading-level-by=-1 --columns=1000
          --metadata title=${TITLE} --metadata section=${SECTION} --metadata "header=Quorba Manual"
          --metadata "footer=quorba ${VERSION}" ${OUTPUT}.md --output ${OUTPUT}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "pandoc could not make ${OUTPUT}")
endif()
execute_process(COMMAND gzip -9nf ${OUTPUT} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip could not compress ${OUTPUT}")
endif()
