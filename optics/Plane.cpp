// The plane of the motion: a homography from frame pixels to metres on it.
