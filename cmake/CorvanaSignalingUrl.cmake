# The signaling URL built into the program must not send device keys, session passwords and TURN
# credentials in the clear across a network: plain ws is for this machine only (127.0.0.0/8, ::1,
# localhost); any other host needs wss, or an explicit opt-in.

# Sets `out` to TRUE when `url` is a ws:// URL whose host is not a loopback host.
function(corvana_signaling_url_is_plain_remote url out)
    string(STRIP "${url}" text)
    string(TOLOWER "${text}" text)
    set(result FALSE)
    if(text MATCHES "^ws://([^/?#]*)")
        set(authority "${CMAKE_MATCH_1}")
        set(loopback FALSE)
        # User information before the host is refused at run time anyway; never treat it as local.
        if(NOT authority MATCHES "@")
            if(authority MATCHES "^\\[([^]]*)\\](:[0-9]*)?$")
                set(host "${CMAKE_MATCH_1}")
            elseif(authority MATCHES "^([^:]*)(:[0-9]*)?$")
                set(host "${CMAKE_MATCH_1}")
            else()
                set(host "")
            endif()
            if(host MATCHES "^localhost\\.?$" OR host STREQUAL "::1")
                set(loopback TRUE)
            elseif(host MATCHES "^127\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
                set(parts ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
                set(loopback TRUE)
                foreach(part ${parts})
                    if(part GREATER 255)
                        set(loopback FALSE)
                    endif()
                endforeach()
            endif()
        endif()
        if(NOT loopback)
            set(result TRUE)
        endif()
    endif()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

# Stops the configure step for a plain remote URL unless `allow_insecure` is set.
function(corvana_check_signaling_url url allow_insecure)
    corvana_signaling_url_is_plain_remote("${url}" plain_remote)
    if(plain_remote AND NOT allow_insecure)
        message(FATAL_ERROR
            "CORVANA_SIGNALING_URL=${url} is plain ws:// to a host other than this machine: device keys, "
            "session passwords and TURN credentials would cross the network unencrypted. Use wss:// "
            "(for example wss://signal.example.com), or configure with "
            "-DCORVANA_ALLOW_INSECURE_SIGNALING=ON if you accept that.")
    elseif(plain_remote)
        message(WARNING
            "CORVANA_SIGNALING_URL=${url} is plain ws:// to another host (CORVANA_ALLOW_INSECURE_SIGNALING=ON): "
            "session passwords and TURN credentials cross the network unencrypted, and the program never "
            "sends its device key there, so its device ID is not protected.")
    endif()
endfunction()
