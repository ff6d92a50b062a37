# Compresses INPUT into OUTPUT with GZIP as Debian wants its documents: the highest level (-9),
# no file name or time stamp in the header (-n), so the same text gives the same bytes. Written
# beside OUTPUT first, so that a failed run leaves no truncated file that looks up to date.
execute_process(COMMAND "${GZIP}" -9 -n -c "${INPUT}" OUTPUT_FILE "${OUTPUT}.part" COMMAND_ERROR_IS_FATAL ANY)
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
