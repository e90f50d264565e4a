# Compiler flags shared by every target.
add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(OXEL_NATIVE AND NOT OXEL_SANITIZE)
  add_compile_options(-march=native -mtune=native)
endif()

# Field elements are written limb by limb from registers; packing the limbs
# into a vector register before the store (straight-line vectorization) adds
# about a third to every dependent field product.
add_compile_options(-fno-tree-slp-vectorize)

set(CMAKE_CXX_FLAGS_RELEASE "-O3 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O3 -g -DNDEBUG")
set(CMAKE_CXX_FLAGS_DEBUG "-O1 -g")

if(OXEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Stack traces of failure reports name the program's own functions.
add_link_options(-rdynamic)
