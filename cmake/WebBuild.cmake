# The WebAssembly build (CMake preset `web`, Debian's emscripten; docs/web.md). The same wings
# and app from the same sources; only platform backends that cannot exist in wasm are swapped for
# the web wing's (src/platform/web): HTTP through the JavaScript host instead of libcurl and
# cpp-httplib, the footage read from frames the native decoder wrote instead of FFmpeg, no
# recorder, no window. The libraries come from scripts/web-deps.sh's prefix; the demo city is the
# native build's (GUIDE_NATIVE_BUILD), so that both read the very same content.
#
# Products in build/web/: guide-cli.js (with guide-cli.wasm and guide-cli.worker.js), the
# program's command line under node: node build/web/guide-cli.js run SCENARIO.json --trace FILE.

set(GUIDE_WEB_DEPS "$ENV{GUIDE_WEB_DEPS}" CACHE PATH "the prefix scripts/web-deps.sh built")
if(NOT GUIDE_WEB_DEPS)
  set(GUIDE_WEB_DEPS "$ENV{HOME}/.cache/guide-web-deps/current" CACHE PATH "" FORCE)
endif()
if(NOT EXISTS ${GUIDE_WEB_DEPS}/lib/libopencv_core.a)
  message(FATAL_ERROR "no web libraries in ${GUIDE_WEB_DEPS}: run scripts/web-deps.sh (or make web)")
endif()
set(GUIDE_NATIVE_BUILD "${CMAKE_SOURCE_DIR}/build/dev" CACHE PATH "the native build whose demo city this build uses")
set(GUIDE_WEB_OUT "${CMAKE_SOURCE_DIR}/build/web" CACHE PATH "where the web build's products go")

# clang 14 warns that it takes coroutines from std::experimental, which libc++ 14 still keeps
# them in (platform/base/Coroutine.h).
add_compile_options(-pthread -fexceptions -msimd128 -Wall -Wextra -Wno-deprecated-experimental-coroutine)
add_link_options(-pthread -fexceptions)
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
include(cmake/GuideTargets.cmake)

# The prefix's libraries as imported targets.
function(web_library name file)
  add_library(web::${name} STATIC IMPORTED GLOBAL)
  set_target_properties(web::${name} PROPERTIES IMPORTED_LOCATION ${GUIDE_WEB_DEPS}/lib/${file})
  set(includes ${GUIDE_WEB_DEPS}/include ${ARGN})
  set_target_properties(web::${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${includes}")
endfunction()
web_library(z libz.a)
web_library(png libpng16.a)
web_library(ogg libogg.a)
web_library(vorbis libvorbis.a)
web_library(vorbisfile libvorbisfile.a)
web_library(sndfile libsndfile.a)
web_library(zip libzip.a)
web_library(freetype libfreetype.a ${GUIDE_WEB_DEPS}/include/freetype2)
web_library(harfbuzz libharfbuzz.a ${GUIDE_WEB_DEPS}/include/harfbuzz)
web_library(imgui libimgui.a ${GUIDE_WEB_DEPS}/include/imgui)
add_library(web::json INTERFACE IMPORTED GLOBAL)
set_target_properties(web::json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${GUIDE_WEB_DEPS}/include)
set(OpenCV_DIR ${GUIDE_WEB_DEPS}/lib/cmake/opencv4)
find_package(OpenCV 4 REQUIRED COMPONENTS core imgproc features2d flann calib3d video NO_DEFAULT_PATH
             PATHS ${GUIDE_WEB_DEPS} NO_CMAKE_FIND_ROOT_PATH)

# A wing as natively (src/platform/CMakeLists.txt), using the wings cmake/Wings.cmake declares,
# with sources of the web wing added or put in the place of its own.
include(cmake/Wings.cmake)
function(web_wing name)
  cmake_parse_arguments(W "NO_OWN_SOURCES" "" "LIBS;WEB;EXCLUDE" ${ARGN})
  guide_wing_uses(${name} web W_USES)
  set(sources)
  if(NOT W_NO_OWN_SOURCES)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/${name}/*.cpp)
  endif()
  foreach(x IN LISTS W_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/src/platform/${name}/${x})
  endforeach()
  foreach(w IN LISTS W_WEB)
    list(APPEND sources ${CMAKE_SOURCE_DIR}/src/platform/web/${w})
  endforeach()
  add_library(guide_${name} STATIC ${sources})
  target_include_directories(guide_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  foreach(wing IN LISTS W_USES)
    target_link_libraries(guide_${name} PUBLIC guide_${wing})
  endforeach()
  if(W_LIBS)
    target_link_libraries(guide_${name} PRIVATE ${W_LIBS})
  endif()
endfunction()

web_wing(base LIBS web::json)
target_link_libraries(guide_base PUBLIC Threads::Threads)
web_wing(scene LIBS web::json)
web_wing(physics)
web_wing(input)
web_wing(tween)
web_wing(ui)
web_wing(audio LIBS web::sndfile)
web_wing(assets LIBS web::png web::sndfile web::vorbisfile web::vorbis web::ogg web::z web::json)
# The web wing's own pieces: HTTP through the JavaScript host.
web_wing(web NO_OWN_SOURCES WEB NodeHttp.cpp)
# The downloader as natively; its transfers through the host (the libcurl calls it makes).
web_wing(net WEB WebCurl.cpp LIBS web::zip web::z)
# WebCurl.cpp is the web wing's source compiled into net: net links the web wing in this build,
# an edge that the list of wings (which says what a wing's own sources use) does not hold.
target_link_libraries(guide_net PUBLIC guide_web)
target_include_directories(guide_net PRIVATE ${CMAKE_SOURCE_DIR}/src/platform/web/detail)
web_wing(ar)
web_wing(draw)
web_wing(device)
# The tracker as natively; its footage from the frames the native decoder wrote.
web_wing(vision WEB WebPictureDecoder.cpp
         LIBS opencv_core opencv_imgproc opencv_features2d opencv_flann opencv_calib3d opencv_video web::png web::z)
target_include_directories(guide_vision SYSTEM PUBLIC ${OpenCV_INCLUDE_DIRS})
target_compile_options(guide_vision PRIVATE -O3)
# The renderer builds against WebGL 2 (GL ES 3); nothing draws under node, which has no GL.
web_wing(render EXCLUDE GlContext.cpp WEB WebGlContext.cpp LIBS web::freetype web::harfbuzz web::imgui web::png web::z)
# No recorder: RunRecorder says so.
web_wing(record NO_OWN_SOURCES WEB WebRunRecorder.cpp WebRecordPages.cpp)

add_library(guide_platform STATIC ${CMAKE_SOURCE_DIR}/src/platform/Platform.cpp)
guide_assembly_libraries(GUIDE_ASSEMBLY_LIBRARIES)
target_link_libraries(guide_platform PUBLIC ${GUIDE_ASSEMBLY_LIBRARIES})

guide_glob_sources(APP_SOURCES src/core src/assets src/ar src/ui src/freelook)
add_library(guide_app STATIC ${APP_SOURCES})
target_include_directories(guide_app PUBLIC src)
target_link_libraries(guide_app PUBLIC guide_platform)

# The embedded asset server: the host's HTTP server over the same folder.
add_library(guide_assetserver STATIC ${CMAKE_SOURCE_DIR}/tools/assetserver/AssetServerWeb.cpp)
target_include_directories(guide_assetserver PUBLIC ${CMAKE_SOURCE_DIR}/tools/assetserver ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(guide_assetserver PUBLIC guide_web)

# The program: its pieces as natively, but for `guide play`, which needs a window.
file(GLOB GUIDE_PROGRAM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/apps/guide/*.cpp)
list(REMOVE_ITEM GUIDE_PROGRAM_SOURCES ${CMAKE_SOURCE_DIR}/apps/guide/main.cpp ${CMAKE_SOURCE_DIR}/apps/guide/PlayMode.cpp)
add_library(guide_runner STATIC ${GUIDE_PROGRAM_SOURCES} ${CMAKE_SOURCE_DIR}/apps/guide/web/PlayMode.cpp)
target_include_directories(guide_runner PUBLIC ${CMAKE_SOURCE_DIR}/apps/guide)
target_link_libraries(guide_runner PUBLIC guide_app guide_assetserver guide_record guide_vision)
target_compile_definitions(guide_runner PUBLIC GUIDE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                           GUIDE_CONTENT_DIR="${GUIDE_NATIVE_BUILD}/democity" GUIDE_OUTPUT_DIR="${CMAKE_BINARY_DIR}")

add_executable(guide-cli ${CMAKE_SOURCE_DIR}/apps/guide/main.cpp)
target_link_libraries(guide-cli PRIVATE guide_runner)
target_compile_definitions(guide-cli PRIVATE GUIDE_VERSION="${PROJECT_VERSION}"
                           GUIDE_BUILD_TYPE="${CMAKE_BUILD_TYPE} WebAssembly")
# The engine runs on a thread of its own (PROXY_TO_PTHREAD), so the host's event loop stays free
# for HTTP; files are the machine's own (NODERAWFS); the program's exit status is node's.
target_link_options(guide-cli PRIVATE
  -sPROXY_TO_PTHREAD=1 -sPTHREAD_POOL_SIZE=8 -sDEFAULT_PTHREAD_STACK_SIZE=4MB -sTOTAL_STACK=8MB
  -sINITIAL_MEMORY=1024MB -sEXIT_RUNTIME=1 -sNODERAWFS=1 -sENVIRONMENT=node,worker
  -sEXPORTED_FUNCTIONS=_main,_malloc,_free -sMAX_WEBGL_VERSION=2 -sFULL_ES3=1
  --pre-js ${CMAKE_SOURCE_DIR}/src/platform/web/node-pre.js)
set_target_properties(guide-cli PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${GUIDE_WEB_OUT}
                      LINK_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/web/node-pre.js)

# The tracker's cost per frame beside the native build's, on the same frames (docs/web.md).
add_executable(bench_web_vision ${CMAKE_SOURCE_DIR}/bench/bench_web_vision.cpp)
target_link_libraries(bench_web_vision PRIVATE guide_vision web::z)
target_link_options(bench_web_vision PRIVATE -sPROXY_TO_PTHREAD=1 -sPTHREAD_POOL_SIZE=2 -sINITIAL_MEMORY=512MB
                    -sEXIT_RUNTIME=1 -sNODERAWFS=1 -sENVIRONMENT=node,worker -sTOTAL_STACK=8MB
                    --pre-js ${CMAKE_SOURCE_DIR}/src/platform/web/node-pre.js)
set_target_properties(bench_web_vision PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${GUIDE_WEB_OUT})

# ---- The guide in a browser's page (build/web/index.html; docs/web.md) ----
# The page's backends: the frame loop, WebGL 2, input, iframes and the back key (BrowserShell),
# the camera and its permission (BrowserCamera), over the desktop's GTK-free input pieces.
add_library(guide_browser STATIC
  ${CMAKE_SOURCE_DIR}/src/platform/web/BrowserShell.cpp ${CMAKE_SOURCE_DIR}/src/platform/web/BrowserCamera.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/window/DesktopInput.cpp ${CMAKE_SOURCE_DIR}/src/platform/window/ScreenMapping.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/window/PagePolicy.cpp)
target_include_directories(guide_browser PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(guide_browser PUBLIC guide_device guide_vision guide_input)

set(GUIDE_SITE_SOURCES ${CMAKE_SOURCE_DIR}/src/platform/web/site)
set(GUIDE_DEMOCITY ${GUIDE_NATIVE_BUILD}/democity)
set(GUIDE_WEB_FONT /usr/share/fonts/truetype/wqy/wqy-microhei.ttc CACHE FILEPATH "the CJK font the page draws with")
# The font cut to the characters the guide can show (scripts/web-font.mjs): 0.2 MB, not 5 MB.
set(GUIDE_WEB_FONT_CUT ${CMAKE_BINARY_DIR}/guide-font.ttf)
file(GLOB_RECURSE GUIDE_WEB_FONT_TEXTS CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/apps/guide/*.cpp ${CMAKE_SOURCE_DIR}/apps/guide/*.h ${CMAKE_SOURCE_DIR}/src/*.cpp
  ${CMAKE_SOURCE_DIR}/src/*.h ${CMAKE_SOURCE_DIR}/content/*.json ${CMAKE_SOURCE_DIR}/content/*.txt
  ${CMAKE_SOURCE_DIR}/tools/democity/*.cpp ${CMAKE_SOURCE_DIR}/tools/democity/*.h
  ${CMAKE_SOURCE_DIR}/tools/kqcity/*.cpp ${CMAKE_SOURCE_DIR}/tools/kqcity/*.h)
add_custom_command(OUTPUT ${GUIDE_WEB_FONT_CUT}
  COMMAND node ${CMAKE_SOURCE_DIR}/scripts/web-font.mjs ${CMAKE_SOURCE_DIR} ${GUIDE_WEB_FONT} ${GUIDE_WEB_FONT_CUT}
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/web-font.mjs ${GUIDE_WEB_FONT} ${GUIDE_WEB_FONT_TEXTS}
  COMMENT "the page's font, cut to the guide's characters")
add_custom_target(guide_web_font DEPENDS ${GUIDE_WEB_FONT_CUT})
add_executable(guide-web ${CMAKE_SOURCE_DIR}/apps/guide/web/BrowserMain.cpp)
target_link_libraries(guide-web PRIVATE guide_runner guide_browser guide_render)
target_compile_definitions(guide-web PRIVATE GUIDE_VERSION="${PROJECT_VERSION}")
# The program on a thread of its own with the canvas handed to it (an OffscreenCanvas), so the
# page's thread never waits; the data folder in IndexedDB (IDBFS); the content preloaded.
target_link_options(guide-web PRIVATE
  -sPROXY_TO_PTHREAD=1 -sPTHREAD_POOL_SIZE=12 -sDEFAULT_PTHREAD_STACK_SIZE=4MB -sTOTAL_STACK=8MB
  -sINITIAL_MEMORY=768MB -sENVIRONMENT=web,worker -sOFFSCREENCANVAS_SUPPORT=1 "-sOFFSCREENCANVASES_TO_PTHREAD=#canvas"
  -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2 -sFULL_ES3=1 -lidbfs.js
  -sEXPORTED_FUNCTIONS=_main,_malloc,_free -sEXPORTED_RUNTIME_METHODS=UTF8ToString,stringToUTF8,lengthBytesUTF8
  --pre-js ${GUIDE_SITE_SOURCES}/guide-pre.js
  "SHELL:--preload-file ${GUIDE_DEMOCITY}/ui@/content/ui"
  "SHELL:--preload-file ${GUIDE_DEMOCITY}/guide-package.zip@/content/guide-package.zip"
  "SHELL:--preload-file ${GUIDE_DEMOCITY}/targets.kqtdb@/content/targets.kqtdb"
  "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/content/scenes@/content/scenes"
  "SHELL:--preload-file ${GUIDE_WEB_FONT_CUT}@/content/font.ttf")
add_dependencies(guide-web guide_web_font)
set_target_properties(guide-web PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${GUIDE_WEB_OUT}
                      LINK_DEPENDS "${GUIDE_SITE_SOURCES}/guide-pre.js;${GUIDE_DEMOCITY}/targets.kqtdb;${GUIDE_WEB_FONT_CUT}")
# The site around it: the page, its script, the sound's worklet, the manifest, the service
# worker (its cache named by the build's hash), the compressed copies the server sends.
file(GLOB GUIDE_SITE_FILES CONFIGURE_DEPENDS ${GUIDE_SITE_SOURCES}/*)
add_custom_command(OUTPUT ${GUIDE_WEB_OUT}/site.stamp
  COMMAND node ${CMAKE_SOURCE_DIR}/scripts/web-site.mjs ${GUIDE_SITE_SOURCES} ${GUIDE_WEB_OUT}
  COMMAND ${CMAKE_COMMAND} -E touch ${GUIDE_WEB_OUT}/site.stamp
  DEPENDS guide-web ${GUIDE_SITE_FILES} ${CMAKE_SOURCE_DIR}/scripts/web-site.mjs
  COMMENT "the site in ${GUIDE_WEB_OUT}")
add_custom_target(guide_site ALL DEPENDS ${GUIDE_WEB_OUT}/site.stamp)
