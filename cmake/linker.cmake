# lld [lld], when installed, links the programs in about half the time of the default linker
# (the test programs of a sanitizer build take minutes to link with it).
option(CONVERTER_LLD "Link with lld when it is installed" ON)
if(CONVERTER_LLD)
  find_program(CONVERTER_LLD_PROGRAM ld.lld)
  if(CONVERTER_LLD_PROGRAM)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
