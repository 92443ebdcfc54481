# The fixtures of the Windows suites, made on the build machine before the suites run: NTFS
# images (mkntfs, the host's ntfs-edit), The Sleuth Kit's view of them, the carver's documents,
# the public keys as CryptoAPI blobs, and the deleted-file suites' recorded volumes. Paths as
# Wine sees them start with Z:, the build machine's root.

set(win_fixtures ${CMAKE_CURRENT_BINARY_DIR}/fixtures)
set(win_fixtures_wine "Z:${win_fixtures}")

# Real documents of every carved type, made by other tools than ours.
find_program(PYTHON3_PROGRAM python3 REQUIRED)
add_custom_command(OUTPUT ${win_fixtures}/documents/made
    COMMAND ${PYTHON3_PROGRAM} ${tests}/undelete/carve/make_documents.py
            ${win_fixtures}/documents
    COMMAND ${CMAKE_COMMAND} -E touch ${win_fixtures}/documents/made
    DEPENDS ${tests}/undelete/carve/make_documents.py
    COMMENT "Making the carver's sample documents")
add_custom_target(win_fixture_documents DEPENDS ${win_fixtures}/documents/made)

# The public keys that containers are made with, as CryptoAPI PUBLICKEYBLOBs (MSBLOB).
find_program(OPENSSL_PROGRAM openssl REQUIRED)
set(container_key_blobs)
foreach(key ${PROJECT_SOURCE_DIR}/keys/demo-public.pem ${tests}/data/foreign-public.pem)
    get_filename_component(key_name ${key} NAME_WE)
    set(blob ${win_fixtures}/keys/${key_name}.keyblob)
    add_custom_command(OUTPUT ${blob}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${win_fixtures}/keys
        COMMAND ${OPENSSL_PROGRAM} rsa -pubin -in ${key} -outform MSBLOB -out ${blob}
        DEPENDS ${key}
        COMMENT "Writing ${key_name} as a CryptoAPI key blob")
    list(APPEND container_key_blobs ${blob})
endforeach()
add_custom_target(win_fixture_keys DEPENDS ${container_key_blobs})

# NTFS images made by mkntfs and filled by the host's ntfs-edit.
#   docsalve_windows_ntfs_image(NAME SIZE "MKNTFS-OPTIONS" [EDIT-COMMAND ...] [DEPENDS FILE ...])
# makes ${win_images}/NAME.img and the target win_fixture_NAME.
set(win_images ${win_fixtures}/images)
set(ntfs_edit ${DOCSALVE_HOST_TOOLS_DIR}/ntfs-edit)
function(docsalve_windows_ntfs_image name size options)
    cmake_parse_arguments(I "" "" "DEPENDS" ${ARGN})
    set(image ${win_images}/${name}.img)
    add_custom_command(OUTPUT ${image}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${win_images}
        COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/make_ntfs_image.sh ${image} ${size} "${options}"
                ${ntfs_edit} ${I_UNPARSED_ARGUMENTS}
        DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/make_ntfs_image.sh ${I_DEPENDS}
        COMMENT "Making the NTFS image ${name}.img" VERBATIM)
    add_custom_target(win_fixture_${name} DEPENDS ${image})
endfunction()

# The real volumes of the reader's suites, and what The Sleuth Kit says of them: the
# Windows-formatted fixtures (where ../shared/fixtures has them) and an mkntfs volume filled
# through libntfs-3g by a fill tool built here with the host's compiler.
set(win_real_images)
if(DEFINED ENV{DOCSALVE_FIXTURE_DIR} AND NOT "$ENV{DOCSALVE_FIXTURE_DIR}" STREQUAL "")
    set(shared_fixtures $ENV{DOCSALVE_FIXTURE_DIR})
else()
    set(shared_fixtures ${PROJECT_SOURCE_DIR}/../shared/fixtures)
endif()
foreach(fixture ntfs-lastaccess:128 ntfs-2m:-)
    string(REPLACE ":" ";" fixture ${fixture})
    list(GET fixture 0 fixture_name)
    list(GET fixture 1 sector_offset)
    set(source ${shared_fixtures}/windows/${fixture_name}.raw.gz)
    if(NOT EXISTS ${source})
        continue()
    endif()
    set(image ${win_images}/${fixture_name}.raw)
    set(record_step)
    if(NOT sector_offset STREQUAL "-") # The Sleuth Kit cannot read the 2 MB-cluster volume
        set(record_step COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/record_tsk.sh ${image}
                                ${sector_offset})
    endif()
    add_custom_command(OUTPUT ${image}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${win_images}
        COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/decompress_sparse.sh ${source} ${image}
        ${record_step}
        DEPENDS ${source} ${CMAKE_CURRENT_SOURCE_DIR}/decompress_sparse.sh
                ${CMAKE_CURRENT_SOURCE_DIR}/record_tsk.sh
        COMMENT "Decompressing the Windows-formatted fixture ${fixture_name}" VERBATIM)
    list(APPEND win_real_images ${image})
endforeach()
find_program(HOST_CC_PROGRAM NAMES cc gcc REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(fill_tool ${win_images}/ntfs3g_fill)
set(mkntfs_image ${win_images}/mkntfs-16m-v2.img)
add_custom_command(OUTPUT ${mkntfs_image}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${win_images}
    COMMAND ${HOST_CC_PROGRAM} -O1 -o ${fill_tool} ${tests}/ntfs/ntfs3g_fill.c -lntfs-3g
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/make_ntfs_image.sh ${mkntfs_image}.base 16M
            "-s 512 -c 4096 -L Docsalve" ${ntfs_edit}
    COMMAND ${fill_tool} ${mkntfs_image}.base 120
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/record_tsk.sh ${mkntfs_image}.base 0
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${mkntfs_image}.tsk
    COMMAND ${CMAKE_COMMAND} -E rename ${mkntfs_image}.base.tsk ${mkntfs_image}.tsk
    COMMAND ${CMAKE_COMMAND} -E rename ${mkntfs_image}.base ${mkntfs_image}
    DEPENDS ${tests}/ntfs/ntfs3g_fill.c ${CMAKE_CURRENT_SOURCE_DIR}/make_ntfs_image.sh
            ${CMAKE_CURRENT_SOURCE_DIR}/record_tsk.sh
    COMMENT "Making the mkntfs volume filled through libntfs-3g" VERBATIM)
list(APPEND win_real_images ${mkntfs_image})
add_custom_target(win_fixture_real_images DEPENDS ${win_real_images})

# Volumes of every sector and cluster size with folders whose index lies in index blocks: 300
# files in one folder, 40 in a folder below it; one with its table in many runs.
set(drive_content ${win_fixtures}/drive-content.txt)
file(WRITE ${drive_content} "a file listed from a large folder\n")
set(drive_edits mkdir /many mkdir /many/below)
foreach(i RANGE 299)
    list(APPEND drive_edits put ${drive_content} /many/document-${i}.docx.WNCRY)
endforeach()
foreach(i RANGE 39)
    list(APPEND drive_edits put ${drive_content} /many/below/Ärger-${i}.txt)
endforeach()
set(drive_images)
foreach(geometry 512:512:32M 512:4096:32M 4096:4096:32M 4096:65536:64M 512:2097152:512M
                 512:4096:64M:fragmented)
    string(REPLACE ":" ";" geometry ${geometry})
    list(GET geometry 0 sector)
    list(GET geometry 1 cluster)
    list(GET geometry 2 size)
    set(label ${sector}-${cluster})
    set(fragment)
    list(LENGTH geometry fields)
    if(fields EQUAL 4)
        set(label ${label}-fragmented)
        set(fragment mkdir /frag fragment-mft /frag 300)
    endif()
    docsalve_windows_ntfs_image(drive-${label} ${size} "-s ${sector} -c ${cluster}"
        ${fragment} ${drive_edits} DEPENDS ${drive_content})
    list(APPEND drive_images win_fixture_drive-${label})
endforeach()

# The job's run with the real engine: a volume whose one document was deleted.
file(WRITE ${win_fixtures}/job/report.docx "the original document")
docsalve_windows_ntfs_image(job-volume 16M ""
    put ${win_fixtures}/job/report.docx /report.docx rm /report.docx
    DEPENDS ${win_fixtures}/job/report.docx)

# The deleted-file engine on volumes that the Linux suites make with mkntfs and ntfs-edit and
# check with The Sleuth Kit: the build runs them first and records their images and the tools'
# output, which the same suites built here replay in the same order. The Linux suites come from
# the Linux build whose tools DOCSALVE_HOST_TOOLS_DIR names.
set(host_undelete_suites ${DOCSALVE_HOST_TOOLS_DIR}/../tests/undelete)
set(win_scenes ${win_fixtures}/scenes)
# The carver's suite records with the documents made for the Windows suites, since the
# document tools never make the same bytes twice.
set(record_steps)
set(recording_suites)
foreach(suite ntfs_undel_test ntfs_undel_volumes_test carve/carver_test)
    list(APPEND record_steps
        COMMAND ${CMAKE_COMMAND} -E env DOCSALVE_RECORD_SCENES=${win_scenes}
                DOCSALVE_CARVE_DOCUMENTS_DIR=${win_fixtures}/documents
                ${host_undelete_suites}/${suite} --gtest_brief=1)
    list(APPEND recording_suites ${host_undelete_suites}/${suite})
endforeach()
add_custom_command(OUTPUT ${win_scenes}/recorded
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${win_scenes}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${win_scenes}
    ${record_steps}
    COMMAND ${CMAKE_COMMAND} -E touch ${win_scenes}/recorded
    DEPENDS ${recording_suites} ${win_fixtures}/documents/made
    COMMENT "Recording the deleted-file suites' volumes with the Linux build's suites" VERBATIM)
add_custom_target(win_fixture_scenes DEPENDS ${win_scenes}/recorded)

