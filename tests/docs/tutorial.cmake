# The tutorial's steps run with the programs and the tools on PATH, as the
# page's first step puts them there; the sanitizer build has neither.
if(TARGET ostrel AND TARGET ostrel_tools)
  target_compile_definitions(test_docs PRIVATE
                             OSTREL_TUTORIAL_PATH="$<TARGET_FILE_DIR:ostrel>:$<TARGET_FILE_DIR:mapgen_tool>")
  add_dependencies(test_docs ostrel ostrel_gl ostrel_tools)
endif()
