# Joins FIRST and SECOND into OUTPUT, a blank line between them.
file(READ ${FIRST} first)
file(READ ${SECOND} second)
file(WRITE ${OUTPUT} "${first}\n${second}")
