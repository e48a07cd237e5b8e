# The Qt-free core's GoogleTest programs: the same list on Linux (tests/CMakeLists.txt) and on
# Windows under Wine (tests/win32/CMakeLists.txt); their few POSIX-only cases skip themselves on
# Windows with the reason.
foreach(name test_int_conversion test_date_code test_encodings test_checksum test_reference_file test_parameter_set
             test_reference_places)
  zorv_add_test(${name} GTEST SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp LIBS zorv_core)
endforeach()
foreach(name test_settings_file test_settings_location)
  zorv_add_test(${name} GTEST SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp LIBS zorv_settings)
endforeach()
zorv_add_test(test_parameter_file GTEST SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_parameter_file.cpp LIBS zorv_parameter_file)
# The service record on real files; files read and replaced safely: hostile inputs, planted links,
# a user folder with Polish letters.
foreach(name test_service_record test_record_queue test_guarded_files)
  zorv_add_test(${name} GTEST SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp LIBS zorv_records)
endforeach()
