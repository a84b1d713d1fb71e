# sonoq_tool_test(NAME LIBRARY TOOL_TARGET): a QtTest program over one of our
# tools' libraries, run after the tool itself is built.
function(sonoq_tool_test name library tool)
    add_executable(${name} ${name}.cpp ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ToolTestSupport.h)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
    target_link_libraries(${name} PRIVATE ${library} sonoq_tool_options Qt6::Test)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    add_dependencies(${name} ${tool})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${SONOQ_TEST_ENV}" TIMEOUT 300)
endfunction()
