# tmux servers of a test's own, on sockets named after the test (korvalin-NAME-PID-N)
# in tmux's socket folder. tmux leaves a server's socket file behind when the
# server ends, so tmux_cleanup kills every server and removes its socket. The
# programs in the panes get SDL's dummy audio driver: none of them reaches for
# a sound server, which would leave its client folders in the temporary folder.
tmux_socket_dir="${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)"
tmux_sockets=()
export SDL_AUDIODRIVER=dummy

# tmux_socket NAME: a new socket name for the test NAME, in $sock
tmux_socket() {
  sock="korvalin-$1-$$-${#tmux_sockets[@]}"
  tmux_sockets+=("$sock")
}

tmux_cleanup() {
  local s
  for s in "${tmux_sockets[@]}"; do
    tmux -L "$s" kill-server 2>/dev/null || true
    rm -f "$tmux_socket_dir/$s"
  done
}
