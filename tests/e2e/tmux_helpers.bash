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

# tmux_pane: what the pane of the server on $sock shows now (nothing once the
# server is gone)
tmux_pane() { tmux -L "$sock" capture-pane -p 2>/dev/null || true; }

# tmux_wait_for SECONDS TEXT: until that pane shows TEXT; false when it does
# not within SECONDS
tmux_wait_for() {
  for _ in $(seq $(($1 * 20))); do
    tmux_pane | grep -qF -- "$2" && return 0
    sleep 0.05
  done
  return 1
}
