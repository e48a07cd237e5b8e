foreach(name test_int_conversion test_date_code test_encodings test_checksum test_reference_file test_profile_file test_port_errors)
  zorv_add_test(${name} SOURCES ${name}.cpp LIBS zorv_core)
endforeach()
