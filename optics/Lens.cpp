// The lens: a camera profile from a chessboard clip, and points undistorted with it.
