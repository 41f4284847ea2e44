# Run at every build (cmake -P): writes the source tree's revision and branch
# to OUTPUT as two macros, touching the file only when they changed, so that
# only the file that uses them is compiled again after a commit.
#   -DSOURCE_DIR=<tree> -DOUTPUT=<header>
execute_process(COMMAND git rev-parse HEAD WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
execute_process(COMMAND git rev-parse --abbrev-ref HEAD WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_VARIABLE branch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
file(WRITE ${OUTPUT}.new
  "// Made by the build (cmake/TwBuildRevision.cmake); not kept in the tree.\n"
  "#define TW_BUILD_REVISION \"${revision}\"\n"
  "#define TW_BUILD_BRANCH \"${branch}\"\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
